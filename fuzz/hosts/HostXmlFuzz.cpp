// Feeds arbitrary bytes, read as UTF-8, to every reader of the host's XML answers, to the app-list walk,
// to a host record built from them as a serverinfo answer and to the version check of its "GfeVersion".
// Their exceptions are expected results; a crash, a hang or a leak is a failure.
#include "CompatFetcher.h"
#include "NvComputer.h"
#include "NvHTTP.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

void silentHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

const bool installed = [] {
    qInstallMessageHandler(silentHandler);
    return true;
}();

// The settings in a folder of the run's own, holding a stored latest supported version, and one client
// whose answer every input plays.
NvHTTP& fuzzClient() {
    static int argc = 1;
    static char name[] = "tw_fuzz_host_xml";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir settingsDir;
    static NvHTTP* client = [] {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        QSettings().setValue(QStringLiteral("latestsupportedversion-v1"), QStringLiteral("3.23"));
        return new NvHTTP(NvHostAddress(QStringLiteral("192.0.2.5"), 47989), 0, QSslCertificate(), true);
    }();
    return *client;
}

void buildHostRecord(const QString& xml) {
    const NvComputer host(fuzzClient(), xml);
    if (host.name.isEmpty() || host.activeHttpsPort == 0 || host.state != NvComputer::HS_ONLINE) {
        abort();
    }
    for (qsizetype i = 1; i < host.displayModes.size(); i++) {
        // Exact: three 32-bit factors need up to 94 bits.
        const auto product = [](const NvDisplayMode& m) {
            return __int128(m.width) * m.height * m.refreshRate;
        };
        if (product(host.displayModes[i - 1]) > product(host.displayModes[i])) {
            abort();
        }
    }
    CompatFetcher::isGfeVersionSupported(NvHTTP::readXmlText(xml, QStringLiteral("GfeVersion")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)installed;
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* name : {"hostname", "HttpsPort", "state", "sessionUrl0", "root"}) {
        const QString text = NvHTTP::readXmlText(xml, QString::fromLatin1(name));
        if (!text.isNull() && text.size() > xml.size()) {
            abort();
        }
    }
    NvHTTP::readXmlHex(xml, QStringLiteral("challengeresponse"));
    NvHTTP::getCurrentGame(xml);
    NvHTTP::getDisplayModeList(xml);
    NvHTTP::parseQuad(NvHTTP::readXmlText(xml, QStringLiteral("appversion")));
    NvHTTP::parseQuad(xml.left(64));
    try {
        NvHTTP::verifyResponseStatus(xml);
    } catch (const GfeHttpResponseException&) {
    }
    try {
        for (const NvApp& app : NvHTTP::parseAppList(xml)) {
            if (app.id == 0 || app.name.isNull()) {
                abort();
            }
        }
    } catch (const std::runtime_error&) {
    }
    buildHostRecord(xml);
    return 0;
}
