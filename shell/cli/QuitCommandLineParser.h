#pragma once
// The arguments of the quit action: "quit <host>".

#include <QString>
#include <QStringList>

class QuitCommandLineParser {
  public:
    virtual ~QuitCommandLineParser() = default;

    // Parses the whole argument list (program path first); every failure ends the process.
    void parse(const QStringList& arguments);

    QString host() const { return host_; }

  private:
    QString host_;
};
