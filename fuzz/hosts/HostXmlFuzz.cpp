// Feeds arbitrary bytes, read as UTF-8, to every reader of the host's XML answers and to the app-list
// walk. Their exceptions are expected results; a crash, a hang or a leak is a failure.
#include "NvHTTP.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

void silentHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

const bool installed = [] {
    qInstallMessageHandler(silentHandler);
    return true;
}();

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
    return 0;
}
