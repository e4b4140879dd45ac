#pragma once
// The two failures of a host request: the host's own status (GfeHttpResponseException) and the
// transport's (QtNetworkReplyException). Both keep their message as UTF-8.

#include <QByteArray>
#include <QString>

#include <exception>

class GfeHttpResponseException : public std::exception {
  public:
    GfeHttpResponseException(int statusCode, const QString& message)
        : statusCode_(statusCode), message_(message.toUtf8()) {}

    const char* what() const noexcept override { return message_.constData(); }
    int getStatusCode() const { return statusCode_; }
    QString getStatusMessage() const { return QString::fromUtf8(message_); }
    // "<message> (Error <code>)".
    QString toQString() const { return getStatusMessage() + QStringLiteral(" (Error %1)").arg(statusCode_); }

  private:
    int statusCode_;
    QByteArray message_;
};

class QtNetworkReplyException : public std::exception {
  public:
    // `errorCode` is a QNetworkReply::NetworkError value.
    QtNetworkReplyException(int errorCode, const QString& message)
        : errorCode_(errorCode), message_(message.toUtf8()) {}

    const char* what() const noexcept override { return message_.constData(); }
    int getErrorCode() const { return errorCode_; }
    QString getErrorText() const { return QString::fromUtf8(message_); }
    // "<message> (Error <code>)".
    QString toQString() const { return getErrorText() + QStringLiteral(" (Error %1)").arg(errorCode_); }

  private:
    int errorCode_;
    QByteArray message_;
};
