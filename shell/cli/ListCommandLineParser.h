#pragma once
// The arguments of the list action: "list <host>" with "csv" and "verbose".

#include <QString>
#include <QStringList>

class ListCommandLineParser {
  public:
    virtual ~ListCommandLineParser() = default;

    // Parses the whole argument list (program path first); every failure ends the process.
    void parse(const QStringList& arguments);

    QString host() const { return host_; }
    bool printCsv() const { return printCsv_; }
    bool verbose() const { return verbose_; }

  private:
    QString host_;
    bool printCsv_ = false;
    bool verbose_ = false;
};
