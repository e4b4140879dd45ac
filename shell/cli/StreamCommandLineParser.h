#pragma once
// The arguments of the stream action: "stream <host> <app>" with the stream options, written into the
// given preferences.

#include <QMap>
#include <QString>
#include <QStringList>

class StreamingPreferences;

class StreamCommandLineParser {
  public:
    StreamCommandLineParser();
    virtual ~StreamCommandLineParser() = default;

    // Parses the whole argument list (program path first) and writes the options given into the fields
    // of `preferences` directly: no change signal, nothing saved, absent options change nothing. Every
    // failure ends the process, and so does help, before the host and app are checked. An fps or bitrate
    // below 1 and a resolution with a zero side are refused.
    void parse(const QStringList& arguments, StreamingPreferences* preferences);

    QString host() const { return host_; }
    QString appName() const { return appName_; }

  private:
    QString host_;
    QString appName_;
    QMap<QString, int> windowModes_;
    QMap<QString, int> audioConfigs_;
    QMap<QString, int> videoCodecs_;
    QMap<QString, int> videoDecoders_;
    QMap<QString, int> captureSysKeysModes_;
};
