#include "ActionOptionParser.h"

#include "CommandLineSeam.h"

#include <QCoreApplication>
#include <QRegularExpression>

ActionOptionParser::ActionOptionParser() {
    setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addHelpOption();
    addVersionOption();
}

void ActionOptionParser::declareFlag(const QString& name, const QString& words) {
    addOption(QCommandLineOption(name, QStringLiteral("Use %1.").arg(words)));
}

void ActionOptionParser::declareToggle(const QString& name, const QString& words) {
    addOption(QCommandLineOption(name, QStringLiteral("Use %1.").arg(words)));
    addOption(QCommandLineOption(QStringLiteral("no-") + name, QStringLiteral("Do not use %1.").arg(words)));
}

void ActionOptionParser::declareValue(const QString& name, const QString& words) {
    addOption(QCommandLineOption(name, QStringLiteral("Specify %1 to use.").arg(words), name));
}

void ActionOptionParser::declareChoice(const QString& name, const QString& words,
                                       const QStringList& choices) {
    addOption(QCommandLineOption(
        name, QStringLiteral("Select %1: %2.").arg(words, choices.join(QLatin1Char('/'))), name));
    choiceWords_.insert(name, choices);
}

void ActionOptionParser::declareActionAndHost(const QString& action, const QString& actionDescription) {
    addPositionalArgument(action, actionDescription, QString());
    addPositionalArgument(QStringLiteral("host"), QStringLiteral("Host computer name, UUID, or IP address"),
                          QStringLiteral("<host>"));
}

void ActionOptionParser::parseOrFail(const QStringList& arguments) {
    if (!parse(arguments)) {
        failWithHelp(errorText());
    }
}

QString ActionOptionParser::requirePositional(qsizetype index, const QString& message) {
    const QStringList positional = positionalArguments();
    if (positional.size() <= index) {
        failWithHelp(message);
    }
    return positional[index];
}

int ActionOptionParser::readInt(const QString& name) {
    const QString text = value(name);
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok) {
        failWithHelp(QStringLiteral("Invalid %1 value: %2").arg(name, text));
    }
    return number;
}

QSize ActionOptionParser::readResolution(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)x(\\d+)$"));
    const QString text = value(name);
    const QRegularExpressionMatch match = pattern.match(text);
    bool widthOk = false;
    bool heightOk = false;
    const int width = match.hasMatch() ? match.captured(1).toInt(&widthOk, 10) : 0;
    const int height = match.hasMatch() ? match.captured(2).toInt(&heightOk, 10) : 0;
    // A zero side, or a number beyond an int, cannot be streamed.
    if (!widthOk || !heightOk || width < 1 || height < 1) {
        failWithHelp(QStringLiteral("Invalid %1 format: %2").arg(name, text));
    }
    return QSize(width, height);
}

bool ActionOptionParser::readToggle(const QString& name, bool defaultValue) {
    const QString negated = QStringLiteral("no-") + name;
    bool result = defaultValue;
    for (const QString& found : optionNames()) {
        if (found == name) {
            result = true;
        } else if (found == negated) {
            result = false;
        }
    }
    return result;
}

QString ActionOptionParser::readChoice(const QString& name) {
    const QString text = value(name);
    if (!choiceWords_.value(name).contains(text, Qt::CaseInsensitive)) {
        failWithHelp(QStringLiteral("Invalid %1 choice: %2").arg(name, text));
    }
    return text;
}

void ActionOptionParser::exitOnHelpOrVersion() {
    if (isSet(QStringLiteral("help"))) {
        printMessage(helpText(), false);
        endCommandLineProcess(0);
    }
    if (isSet(QStringLiteral("version"))) {
        printMessage(QCoreApplication::applicationName() + QLatin1Char(' ') +
                         QCoreApplication::applicationVersion(),
                     false);
        endCommandLineProcess(0);
    }
}

void ActionOptionParser::rejectUnknownOptions() {
    const QStringList unknown = unknownOptionNames();
    if (!unknown.isEmpty()) {
        failWithHelp(QStringLiteral("Unknown options: %1").arg(unknown.join(QStringLiteral(", "))));
    }
}

void ActionOptionParser::failWithHelp(const QString& message) {
    printMessage(message + QStringLiteral("\n\n") + helpText(), true);
    endCommandLineProcess(1);
}

void ActionOptionParser::printMessage(const QString& text, bool toStandardError) {
    QString line = text;
    if (!line.endsWith(QLatin1Char('\n'))) {
        line += QLatin1Char('\n');
    }
    writeCommandLineOutput(line.toLocal8Bit(), toStandardError);
}
