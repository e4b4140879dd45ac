// The input bytes, split at NUL into arguments after a program path, go through the global parser and
// then the parser of the mode it names. The seam turns every exit into a result; a crash, a hang or a
// leak is a failure.
#include "CommandLineSeam.h"
#include "GlobalCommandLineParser.h"
#include "ListCommandLineParser.h"
#include "PairCommandLineParser.h"
#include "QuitCommandLineParser.h"
#include "StreamCommandLineParser.h"
#include "StreamingPreferences.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

struct ProcessEnd {
    int code;
};

void discardOutput(const QByteArray&, bool) {}

void throwExit(int code) {
    throw ProcessEnd{code};
}

const CommandLineSeam fuzzSeam{discardOutput, throwExit};

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "tw_fuzz_command_line";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir settingsDir;
    static const bool isolated = [] {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        return true;
    }();
    (void)isolated;
    return app;
}

void parseAll(const QStringList& arguments) {
    switch (GlobalCommandLineParser().parse(arguments)) {
    case LM_LIST:
        ListCommandLineParser().parse(arguments);
        break;
    case LM_QUIT:
        QuitCommandLineParser().parse(arguments);
        break;
    case LM_PAIR:
        PairCommandLineParser().parse(arguments);
        break;
    case LM_STREAM: {
        // A throwaway preferences object per input, loaded from the run's own empty store.
        StreamCommandLineParser stream;
        stream.parse(arguments, StreamingPreferences::instance());
        break;
    }
    case LM_GUI:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    application();
    setCommandLineSeam(&fuzzSeam);
    QStringList arguments{QStringLiteral("tidewatch")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& argument : bytes.split('\0')) {
        arguments << QString::fromLocal8Bit(argument);
    }
    try {
        parseAll(arguments);
    } catch (const ProcessEnd&) {
    }
    delete StreamingPreferences::instance();
    return 0;
}
