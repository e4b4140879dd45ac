#pragma once
// The arguments of the pair action: "pair <host>" with an optional four-digit "pin".

#include <QString>
#include <QStringList>

class PairCommandLineParser {
  public:
    virtual ~PairCommandLineParser() = default;

    // Parses the whole argument list (program path first); every failure ends the process. An absent
    // or empty PIN is accepted (the pair launcher makes one up).
    void parse(const QStringList& arguments);

    QString host() const { return host_; }
    QString pin() const { return pin_; }

  private:
    QString host_;
    QString pin_;
};
