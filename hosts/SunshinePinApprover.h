#pragma once
// Approves a PIN pairing at a host reached through the tunnel's own listener: while the pairing
// exchange waits in stage 1, a thread of its own polls Sunshine's web interface (HTTPS, port 47990,
// "/api/pin", Basic authentication with the administrator's credentials) for the one pending request
// and submits the PIN for it. The thread shares only the stop flag and the mutex-guarded result text.

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <atomic>
#include <thread>

class SunshinePinApprover {
  public:
    static constexpr int WEB_PORT = 47990;
    static constexpr int MAX_POLLS = 30;
    static constexpr int POLL_TIMEOUT_MS = 5000;
    static constexpr int APPROVE_TIMEOUT_MS = 9000;
    // The same cap as the host API client's XML replies.
    static constexpr qint64 MAX_REPLY_BYTES = 4 * 1024 * 1024;

    // Stores the values; the thread is not started. The password is kept in a copy of its own, which
    // is overwritten with zeros when the approver goes.
    SunshinePinApprover(const QString& address, const QString& user, const QString& password,
                        const QString& pin, const QString& deviceName);
    // Stops and joins the thread.
    ~SunshinePinApprover();
    SunshinePinApprover(const SunshinePinApprover&) = delete;
    SunshinePinApprover& operator=(const SunshinePinApprover&) = delete;

    // Starts the polling thread, which stores the text of run as the result text when it ends. Once.
    void start();
    // Sets the stop flag and joins the thread if it runs. A request in progress is not interrupted, so
    // this may wait up to one request's time-out.
    void stop();
    // Empty, or the reason the approval failed; complete once stop has returned.
    QString resultText() const;

    // The polling and the approval: true when the PIN was submitted and accepted (or the pending
    // request vanished after the submission), else false with the user's text in `resultText`.
    bool run(QString& resultText);
    // True only when a GET of `url` succeeds with status 200 and no pending request has `pairingId`.
    bool isPendingGone(const QUrl& url, const QString& pairingId);
    // One request of the web interface on the calling thread, with a network access manager and an
    // event loop of its own. `method` is "GET" or "POST". False with `errorText` when the transport
    // failed ("请求超时" on time-out); a finished reply with an HTTP status (or a TLS handshake
    // failure) counts as transported, with `status` 0 when there is none. TLS errors are ignored.
    bool sunshineApiRequest(const QUrl& url, const QByteArray& method, const QByteArray& body,
                            QByteArray& outBody, int& status, QString& errorText, int timeoutMs);

    // "https://address:47990/api/pin", with brackets around an IPv6 address.
    QUrl pinUrl() const;

  private:
    QString address_;
    QString user_;
    QString password_;
    QString pin_;
    QString deviceName_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    mutable QMutex mutex_;
    QString resultText_;
};
