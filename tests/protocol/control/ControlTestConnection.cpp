#include "ControlTestConnection.h"

#include "CallbackRecorder.h"
#include "connection/Connection.h"
#include "CoreLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace twtest {

void prepareControlConnection(const ControlConnection& connection) {
    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.reset();
    ConnectionState& c = connectionState;
    memcpy(c.appVersion, connection.version, sizeof(c.appVersion));
    memset(&c.settings, 0, sizeof(c.settings));
    memcpy(c.settings.sessionAesKey, kControlTestKey.data(), kControlTestKey.size());
    c.callbacks = recorder.connectionCallbacks();
    c.videoCallbacks = recorder.videoCallbacks(connection.decoderCapabilities);
    setCoreLogSink(c.callbacks.onLog);

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    inet_pton(AF_INET, connection.hostAddress, &remote.sin_addr);
    memset(&c.remoteAddress, 0, sizeof(c.remoteAddress));
    memcpy(&c.remoteAddress, &remote, sizeof(remote));
    c.remoteAddressLength = sizeof(remote);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    local.sin_port = htons(40000); // the route probe's port; the control socket binds port 0
    memset(&c.localAddress, 0, sizeof(c.localAddress));
    memcpy(&c.localAddress, &local, sizeof(local));
    c.localAddressLength = sizeof(local);

    c.negotiatedVideoFormat = connection.videoFormat;
    c.controlPort = connection.controlPort;
    c.controlConnectData = kControlTestConnectData;
    c.hostSupportsRfi = connection.hostSupportsRfi;
    c.hostFeatureFlags = 0x3;
    c.encryptionEnabled = connection.encryptionEnabled;
    c.interrupted.store(false);
}

ControlIvForm controlIvForm(const ControlConnection& connection) {
    return (connection.encryptionEnabled & 0x01) ? ControlIvForm::Tagged12 : ControlIvForm::SequenceByte16;
}

} // namespace twtest
