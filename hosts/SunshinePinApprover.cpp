#include "SunshinePinApprover.h"

#include "RegistryTimings.h"
#include "SunshinePinList.h"

#include <QDebug>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <openssl/crypto.h>

#include <chrono>

namespace {

// Overwrites bytes that this code owns alone (so data() does not detach) and empties them.
void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
    bytes.clear();
}

void wipe(QString& text) {
    if (!text.isEmpty()) {
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    }
    text.clear();
}

// A copy that shares no storage with `text`, so that wiping it leaves the original alone and the
// original's later copies never see the wiped bytes.
QString ownedCopy(const QString& text) {
    return QString(text.constData(), text.size());
}

void logApproved(const QString& address) {
    qInfo().noquote() << "Pebblecast: auto pairing approved by" << address;
}

} // namespace

SunshinePinApprover::SunshinePinApprover(const QString& address, const QString& user, const QString& password,
                                         const QString& pin, const QString& deviceName)
    : address_(address), user_(user), password_(ownedCopy(password)), pin_(pin), deviceName_(deviceName) {}

SunshinePinApprover::~SunshinePinApprover() {
    stop();
    wipe(password_);
}

void SunshinePinApprover::start() {
    thread_ = std::thread([this] {
        QString text;
        run(text);
        QMutexLocker locker(&mutex_);
        resultText_ = text;
    });
}

void SunshinePinApprover::stop() {
    stopRequested_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

QString SunshinePinApprover::resultText() const {
    QMutexLocker locker(&mutex_);
    return resultText_;
}

QUrl SunshinePinApprover::pinUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(address_);
    url.setPort(WEB_PORT);
    url.setPath(QStringLiteral("/api/pin"));
    return url;
}

bool SunshinePinApprover::sunshineApiRequest(const QUrl& url, const QByteArray& method,
                                             const QByteArray& body, QByteArray& outBody, int& status,
                                             QString& errorText, int timeoutMs) {
    outBody.clear();
    status = 0;
    errorText.clear();

    QByteArray password = password_.toUtf8();
    QByteArray credentials = user_.toUtf8();
    credentials.reserve(credentials.size() + 1 + password.size());
    credentials += ':';
    credentials += password;
    wipe(password);
    QByteArray encoded = credentials.toBase64();
    wipe(credentials);
    QByteArray authorization = QByteArrayLiteral("Basic ");
    authorization += encoded;
    wipe(encoded);

    bool transported = false;
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

        QNetworkReply* reply = method == "POST" ? manager.post(request, body) : manager.get(request);
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });

        QEventLoop loop;
        bool tooLarge = false;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
            if (received > MAX_REPLY_BYTES && !tooLarge) {
                tooLarge = true;
                reply->abort();
            }
        });
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        if (!reply->isFinished()) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }

        if (tooLarge) {
            errorText = QStringLiteral("响应超过 %1 字节").arg(MAX_REPLY_BYTES);
        } else if (!reply->isFinished()) {
            reply->abort();
            errorText = QStringLiteral("请求超时");
        } else {
            const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
            outBody = reply->readAll();
            const QNetworkReply::NetworkError error = reply->error();
            transported = error == QNetworkReply::NoError || statusAttribute.isValid() ||
                          error == QNetworkReply::SslHandshakeFailedError;
            if (!transported) {
                errorText = reply->errorString();
            }
        }
        reply->deleteLater();
        // The request and the manager go before the header bytes are wiped, so that ours are the
        // last references to them.
    }
    wipe(authorization);
    return transported;
}

bool SunshinePinApprover::isPendingGone(const QUrl& url, const QString& pairingId) {
    QByteArray body;
    int status = 0;
    QString error;
    if (!sunshineApiRequest(url, "GET", QByteArray(), body, status, error, POLL_TIMEOUT_MS)) {
        return false;
    }
    return status == 200 && sunshinePinListLacks(body, pairingId);
}

bool SunshinePinApprover::run(QString& resultText) {
    const QUrl url = pinUrl();
    QString pendingId;
    int lastStatus = 0;
    for (int poll = 0; poll < MAX_POLLS && pendingId.isEmpty(); poll++) {
        if (stopRequested_) {
            resultText = QStringLiteral("自动配对已取消");
            return false;
        }
        QByteArray body;
        QString error;
        if (!sunshineApiRequest(url, "GET", QByteArray(), body, lastStatus, error, POLL_TIMEOUT_MS)) {
            resultText =
                QStringLiteral("无法连接被控端的 Sunshine 管理网页(%1:%2)：%3。请确认被控端 Sunshine "
                               "正在运行、47990 端口可达。")
                    .arg(address_, QString::number(WEB_PORT), error);
            return false;
        }
        if (lastStatus == 401 || lastStatus == 403) {
            resultText = QStringLiteral("被控端的 Sunshine 管理密码不正确（HTTP %1）。请检查「Sunshine "
                                        "管理密码」是否为被控端安装时生成的那个。")
                             .arg(lastStatus);
            return false;
        }
        if (lastStatus == 200) {
            const SunshinePinList list = parseSunshinePinList(body);
            if (list.pendingCount > 1) {
                resultText = QStringLiteral("被控端有多个待确认请求，请使用手动 PIN。");
                return false;
            }
            pendingId = list.firstId;
        }
        if (pendingId.isEmpty()) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(RegistryTimings::approverPollIntervalMs.load()));
        }
    }
    if (pendingId.isEmpty()) {
        resultText = QStringLiteral("被控端没有出现待确认的配对请求（最后 HTTP %1）。可能 Sunshine "
                                    "未开启，或配对被占用，请稍后重试。")
                         .arg(lastStatus);
        return false;
    }

    QJsonObject approval;
    approval.insert(QStringLiteral("name"), deviceName_);
    approval.insert(QStringLiteral("pairing_id"), pendingId);
    approval.insert(QStringLiteral("pin"), pin_);
    QByteArray answer;
    int status = 0;
    QString error;
    const bool transported =
        sunshineApiRequest(url, "POST", QJsonDocument(approval).toJson(QJsonDocument::Compact), answer,
                           status, error, APPROVE_TIMEOUT_MS);
    if (transported && status >= 200 && status <= 299) {
        logApproved(address_);
        return true;
    }
    if (transported) {
        if (isPendingGone(url, pendingId)) {
            qInfo().noquote() << "Pebblecast: approve 返回 HTTP" << status << "但 pending 已消失，视为成功";
            logApproved(address_);
            return true;
        }
        resultText = QStringLiteral("被控端拒绝了自动配对确认（HTTP %1）。请确认 Sunshine "
                                    "管理密码正确，且被控端没有正在进行的其它配对。")
                         .arg(status);
        return false;
    }
    if (isPendingGone(url, pendingId)) {
        qInfo().noquote() << "Pebblecast: approve 请求没收完整响应，但 pending 已消失，视为成功";
        logApproved(address_);
        return true;
    }
    resultText = QStringLiteral("提交自动配对确认失败：%1").arg(error);
    return false;
}
