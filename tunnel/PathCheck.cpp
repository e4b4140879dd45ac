#include "PathCheck.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace {

constexpr int GREETING_BYTES = 12;
constexpr int PROBES = 3;
constexpr int TIMEOUT_MS = 2600;
constexpr int RANDOM_BYTES = 16;
constexpr int MAX_ANSWER_READ = 64;

// Length 4, type 1 and stream id 0 of the server's first frame, little-endian.
const QByteArray GREETING_HEAD = QByteArray::fromHex("0400000001000000");

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) {
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

class Check : public QObject {
  public:
    Check(QObject* parent, const QHostAddress& peer, quint16 udpPort, const QByteArray& key, bool udpProbe,
          std::function<void(const QVariantMap&)> done)
        : QObject(parent), tcp_(this), udp_(this), peer_(peer), udpPort_(udpPort), key_(key),
          udpProbe_(udpProbe), done_(std::move(done)) {}

    void start(quint16 tcpPort) {
        tcp_.setProxy(QNetworkProxy::NoProxy);
        udp_.setProxy(QNetworkProxy::NoProxy);
        tcp_.setReadBufferSize(GREETING_BYTES);
        clock_.start();
        connect(&tcp_, &QTcpSocket::readyRead, this, [this] { readTcpHello(); });
        connect(&udp_, &QUdpSocket::readyRead, this, [this] { readUdpReplies(); });
        QTimer::singleShot(TIMEOUT_MS, this, [this] { finish(true); });
        tcp_.connectToHost(peer_, tcpPort, QIODevice::ReadWrite);
        if (!udpProbe_) {
            return;
        }
        const bool ipv6 = peer_.protocol() == QAbstractSocket::IPv6Protocol;
        if (udp_.bind(ipv6 ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4), 0)) {
            sendUdpProbe();
            QTimer::singleShot(350, this, [this] { sendUdpProbe(); });
            QTimer::singleShot(700, this, [this] { sendUdpProbe(); });
        }
    }

  private:
    void sendUdpProbe() {
        if (finished_) {
            return;
        }
        QByteArray head(peer_.protocol() == QAbstractSocket::IPv6Protocol ? "PB6TEST?" : "PB4TEST?");
        quint32 random[RANDOM_BYTES / 4];
        QRandomGenerator::system()->fillRange(random);
        head.append(reinterpret_cast<const char*>(random), RANDOM_BYTES);
        const QByteArray datagram = head + hmacSha256(key_, head);
        QByteArray answerHead = head;
        answerHead[7] = '!';
        pending_.insert(answerHead + hmacSha256(key_, answerHead), clock_.elapsed());
        udp_.writeDatagram(datagram, peer_, udpPort_);
    }

    void readTcpHello() {
        if (finished_ || tcp_.bytesAvailable() < GREETING_BYTES) {
            return;
        }
        const QByteArray greeting = tcp_.read(GREETING_BYTES);
        tcpOk_ = greeting.size() == GREETING_BYTES && greeting.startsWith(GREETING_HEAD) &&
                 greeting.mid(8) != QByteArray(4, '\0');
        tcp_.abort();
        finish(false);
    }

    void readUdpReplies() {
        while (!finished_ && udp_.hasPendingDatagrams()) {
            QByteArray bytes(MAX_ANSWER_READ, '\0');
            QHostAddress sender;
            quint16 senderPort = 0;
            const qint64 length = udp_.readDatagram(bytes.data(), bytes.size(), &sender, &senderPort);
            if (length < 0) {
                return;
            }
            bytes.truncate(length);
            if (sender != peer_ || senderPort != udpPort_) {
                continue;
            }
            const auto entry = pending_.constFind(bytes);
            if (entry == pending_.constEnd()) {
                continue;
            }
            samples_.append(int(clock_.elapsed() - entry.value()));
            pending_.erase(entry);
            if (samples_.size() >= PROBES) {
                finish(false);
            }
        }
    }

    void finish(bool timeout) {
        if (finished_) {
            return;
        }
        if (!timeout && (!tcpOk_ || (udpProbe_ && samples_.size() < PROBES))) {
            return;
        }
        finished_ = true;
        tcp_.abort();
        udp_.close();
        std::sort(samples_.begin(), samples_.end());
        const qsizetype n = samples_.size();
        const int ms = n == 0 ? -1 : (samples_[n / 2] + samples_[(n - 1) / 2] + 1) / 2;
        deleteLater();
        done_({{QStringLiteral("tcpOk"), tcpOk_},
               {QStringLiteral("udpOk"), n > 0},
               {QStringLiteral("received"), int(n)},
               {QStringLiteral("ms"), ms},
               {QStringLiteral("checked"), udpProbe_},
               {QStringLiteral("ready"), tcpOk_ && (!udpProbe_ || n > 0)}});
    }

    QTcpSocket tcp_;
    QUdpSocket udp_;
    QElapsedTimer clock_;
    QHash<QByteArray, qint64> pending_; // the exact answer expected for each probe, with its send time
    QList<int> samples_;
    bool tcpOk_ = false;
    bool finished_ = false;
    const QHostAddress peer_;
    const quint16 udpPort_;
    const QByteArray key_;
    const bool udpProbe_;
    const std::function<void(const QVariantMap&)> done_;
};

} // namespace

void checkPeerPath(QObject* parent, const QHostAddress& peer, quint16 tcpPort, quint16 udpPort,
                   const QByteArray& key, bool udpProbe, std::function<void(const QVariantMap&)> done) {
    auto* check = new Check(parent, peer, udpPort, key, udpProbe, std::move(done));
    check->start(tcpPort);
}
