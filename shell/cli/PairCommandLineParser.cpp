#include "PairCommandLineParser.h"

#include "ActionOptionParser.h"

#include <QRegularExpression>

void PairCommandLineParser::parse(const QStringList& arguments) {
    ActionOptionParser parser;
    parser.setApplicationDescription(QStringLiteral("\nPair with the specified host."));
    parser.declareActionAndHost(QStringLiteral("pair"), QStringLiteral("pair host"));
    parser.declareValue(QStringLiteral("pin"), QStringLiteral("4 digit pairing PIN"));
    parser.parseOrFail(arguments);

    parser.exitOnHelpOrVersion();
    host_ = parser.requirePositional(1, QStringLiteral("Host not provided"));
    pin_ = parser.value(QStringLiteral("pin"));
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    if (!pin_.isEmpty() && !fourDigits.match(pin_).hasMatch()) {
        parser.failWithHelp(QStringLiteral("PIN must be 4 digits"));
    }
}
