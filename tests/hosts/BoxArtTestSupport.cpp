#include "BoxArtTestSupport.h"

#include <zlib.h>

#include <stdexcept>

namespace twtest {

std::unique_ptr<NvComputer> boxArtHostRecord(const twtesthost::HostApiServer& host, const QString& uuid,
                                             const std::string& pinPem) {
    auto record = std::make_unique<NvComputer>();
    record->name = QStringLiteral("Box Art Host");
    record->uuid = uuid;
    record->state = NvComputer::HS_ONLINE;
    record->pairState = NvComputer::PS_PAIRED;
    record->activeAddress = NvHostAddress(QString::fromStdString(host.address()), quint16(host.httpPort()));
    record->activeHttpsPort = quint16(host.httpsPort());
    record->serverCert = QSslCertificate(QByteArray::fromStdString(pinPem), QSsl::Pem);
    return record;
}

namespace {

void putBigEndian(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + size_t(i)] = char((value >> (24 - 8 * i)) & 0xFF);
    }
}

} // namespace

std::string pngWithClaimedSize(std::string png, uint32_t width, uint32_t height) {
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more header bytes, then the CRC of
    // the type and the 13 data bytes.
    if (png.size() < 33 || png.compare(12, 4, "IHDR") != 0) {
        throw std::runtime_error("not a PNG with a leading IHDR");
    }
    putBigEndian(png, 16, width);
    putBigEndian(png, 20, height);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    putBigEndian(png, 29, uint32_t(crc));
    return png;
}

} // namespace twtest
