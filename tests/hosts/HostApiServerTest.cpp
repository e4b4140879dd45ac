// The test host's API side checked by an independent client, curl, over both schemes.
#include "ClientIdentity.h"
#include "HostApiTestSupport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Returns curl's standard output, or its standard error when it times out or exits non-zero. A
// failed transfer thus reaches the callers' streamed failure messages as curl's own reason, since
// -S keeps errors printed while -s hides the progress meter.
QString curl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList{"-sS", "--max-time", "60"} + arguments);
    // The 90 s wait is longer than curl's own 60 s limit, so a stalled transfer normally ends with
    // curl's message and not with this timeout.
    if (!process.waitForFinished(90000) || process.exitCode() != 0) {
        return QString::fromUtf8(process.readAllStandardError());
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A short write counts as failure too; the file is closed, and so flushed, when `file` goes out of
// scope on return.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(HostApiServerTest, CurlGetsServerInfoOverBothSchemes) {
    auto host = twtest::startHostApi();
    const QString base = QString::fromStdString(host->address());

    const QString plain =
        curl({QStringLiteral("http://%1:%2/serverinfo?uniqueid=abc&uuid=1").arg(base).arg(host->httpPort())});
    EXPECT_TRUE(plain.contains(QStringLiteral("<root status_code=\"200\">"))) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("<PairStatus>0</PairStatus>"))) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("<mac>00:00:00:00:00:00</mac>")));
    EXPECT_TRUE(plain.contains(QStringLiteral("<LocalIP>%1</LocalIP>").arg(base)));

    // curl takes the identity as file paths; the directory removes both files when the test ends.
    QTemporaryDir dir;
    const QString certificate = dir.filePath(QStringLiteral("client.pem"));
    const QString key = dir.filePath(QStringLiteral("client.key"));
    ASSERT_TRUE(writeFile(certificate, ClientIdentity::get().getCertificate()));
    ASSERT_TRUE(writeFile(key, ClientIdentity::get().getPrivateKey()));
    // -k drops curl's check of the host's certificate only. The client certificate is still
    // presented, and with it the expected PairStatus turns from 0 to 1.
    const QString secure = curl(
        {"-k", "--cert", certificate, "--key", key,
         QStringLiteral("https://%1:%2/serverinfo?uniqueid=abc&uuid=2").arg(base).arg(host->httpsPort())});
    EXPECT_TRUE(secure.contains(QStringLiteral("<PairStatus>1</PairStatus>"))) << secure.toStdString();

    // The size check is fatal because the indexing below needs both entries.
    const auto requests = host->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].scheme, "http");
    EXPECT_TRUE(requests[0].clientCertificatePem.empty());
    EXPECT_EQ(requests[1].scheme, "https");
    EXPECT_EQ(requests[1].uuid, "2");
    // Compares parsed certificates, so a difference in PEM line wrapping would not matter.
    EXPECT_EQ(QSslCertificate(QByteArray::fromStdString(requests[1].clientCertificatePem), QSsl::Pem),
              ClientIdentity::get().getSslCertificate());
}
