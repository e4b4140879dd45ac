#include "QuitCommandLineParser.h"

#include "ActionOptionParser.h"

void QuitCommandLineParser::parse(const QStringList& arguments) {
    ActionOptionParser parser;
    parser.setApplicationDescription(QStringLiteral("\nQuit the currently running app on the given host."));
    parser.declareActionAndHost(QStringLiteral("quit"), QStringLiteral("quit running app"));
    parser.parseOrFail(arguments);

    parser.exitOnHelpOrVersion();
    host_ = parser.requirePositional(1, QStringLiteral("Host not provided"));
}
