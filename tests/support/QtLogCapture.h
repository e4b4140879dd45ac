// The log of a Qt test process: the test main points the shell's log stream at this capture and
// installs qtLogHandler, so tests read every formatted line (after redaction and the cap). Thread-safe.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

namespace twtest {

class QtLogCapture : public QIODevice {
  public:
    // The process-wide capture the test main installs.
    static QtLogCapture& instance();

    // Everything written since the last clear.
    static QString text();
    static QStringList lines();
    static bool contains(const QString& fragment);
    static int count(const QString& fragment);
    static void clear();

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

  private:
    QtLogCapture();
};

} // namespace twtest
