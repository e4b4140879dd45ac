#include "ListCommandLineParser.h"

#include "ActionOptionParser.h"

void ListCommandLineParser::parse(const QStringList& arguments) {
    ActionOptionParser parser;
    parser.setApplicationDescription(QStringLiteral("\nList the available apps on the given host."));
    parser.declareActionAndHost(QStringLiteral("list"), QStringLiteral("list available apps"));
    parser.declareFlag(QStringLiteral("csv"), QStringLiteral("Print as CSV with additional information"));
    parser.declareFlag(QStringLiteral("verbose"), QStringLiteral("Displays additional information"));
    parser.parseOrFail(arguments);

    printCsv_ = parser.isSet(QStringLiteral("csv"));
    verbose_ = parser.isSet(QStringLiteral("verbose"));
    parser.exitOnHelpOrVersion();
    host_ = parser.requirePositional(1, QStringLiteral("Host not provided"));
}
