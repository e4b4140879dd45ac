#pragma once
// One way of reaching a host: the address text as entered or reported, and the port of its HTTP service.

#include <QHostAddress>
#include <QString>

class NvHostAddress {
  public:
    NvHostAddress() = default;
    NvHostAddress(const QString& address, quint16 port) : address_(address), port_(port) {}
    // The text is the QHostAddress's own text form.
    NvHostAddress(const QHostAddress& address, quint16 port) : address_(address.toString()), port_(port) {}

    const QString& address() const { return address_; }
    quint16 port() const { return port_; }
    void setAddress(const QString& address) { address_ = address; }
    void setPort(quint16 port) { port_ = port; }

    // True when the address text is empty; the port is not looked at.
    bool isEmpty() const { return address_.isEmpty(); }

    // "<NULL>" for empty text, "[address]:port" for an IPv6 literal, "address:port" otherwise.
    QString toString() const;

    bool operator==(const NvHostAddress& other) const {
        return address_ == other.address_ && port_ == other.port_;
    }
    bool operator!=(const NvHostAddress& other) const { return !(*this == other); }

  private:
    QString address_;
    quint16 port_ = 0;
};
