#include "GlobalCommandLineParser.h"

#include "ActionOptionParser.h"

LaunchMode GlobalCommandLineParser::parse(const QStringList& arguments) {
    ActionOptionParser parser;
    parser.setApplicationDescription(
        QStringLiteral("\n"
                       "Starts Tidewatch normally if no arguments are given.\n"
                       "\n"
                       "Available actions:\n"
                       "  list            List the available apps on a host\n"
                       "  quit            Quit the currently running app\n"
                       "  stream          Start streaming an app\n"
                       "  pair            Pair a new host\n"
                       "\n"
                       "See 'tidewatch <action> --help' for help of specific action."));
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("Action to execute"),
                                 QStringLiteral("<action>"));
    // The actions' own options are unknown here; their parsers check them.
    parser.parse(arguments);

    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        for (const QString& argument : positional) {
            const QString word = argument.toLower();
            if (word == QLatin1String("quit")) {
                return LM_QUIT;
            }
            if (word == QLatin1String("stream")) {
                return LM_STREAM;
            }
            if (word == QLatin1String("pair")) {
                return LM_PAIR;
            }
            if (word == QLatin1String("list")) {
                return LM_LIST;
            }
        }
        parser.failWithHelp(QStringLiteral("Invalid action"));
    }
    parser.exitOnHelpOrVersion();
    parser.rejectUnknownOptions();
    return LM_GUI;
}
