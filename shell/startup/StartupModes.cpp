#include "StartupModes.h"

#include "CliListApps.h"
#include "CliPair.h"
#include "CliQuitStream.h"
#include "CliStartStream.h"
#include "ComputerManager.h"
#include "ListCommandLineParser.h"
#include "PairCommandLineParser.h"
#include "QuitCommandLineParser.h"
#include "StreamCommandLineParser.h"
#include "StreamingPreferences.h"

ModeSetup prepareLaunchMode(LaunchMode mode, const QStringList& arguments, QObject* application) {
    ModeSetup setup;
    switch (mode) {
    case LM_GUI:
        setup.initialView = QStringLiteral("qrc:/gui/PcView.qml");
        break;
    case LM_STREAM: {
        setup.initialView = QStringLiteral("qrc:/gui/CliStartStreamSegue.qml");
        StreamCommandLineParser parser;
        parser.parse(arguments, StreamingPreferences::instance());
        setup.launcher = new CliStartStream::Launcher(parser.host(), parser.appName(),
                                                      StreamingPreferences::instance(), application);
        break;
    }
    case LM_QUIT: {
        setup.initialView = QStringLiteral("qrc:/gui/CliQuitStreamSegue.qml");
        QuitCommandLineParser parser;
        parser.parse(arguments);
        setup.launcher = new CliQuitStream::Launcher(parser.host(), application);
        break;
    }
    case LM_PAIR: {
        setup.initialView = QStringLiteral("qrc:/gui/CliPair.qml");
        PairCommandLineParser parser;
        parser.parse(arguments);
        setup.launcher = new CliPair::Launcher(parser.host(), parser.pin(), application);
        break;
    }
    case LM_LIST: {
        ListCommandLineParser parser;
        parser.parse(arguments);
        auto* launcher = new CliListApps::Launcher(parser.host(), parser, application);
        setup.listManager = std::make_unique<ComputerManager>(StreamingPreferences::instance());
        launcher->execute(setup.listManager.get());
        setup.launcher = launcher;
        break;
    }
    }
    return setup;
}
