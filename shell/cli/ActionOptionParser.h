#pragma once
// The option parser of every command-line action: a word after one dash is a long option, help and
// version are built in, and every failure prints the message and the help and ends the process with
// exit code 1 (through the command-line seam).

#include <QCommandLineParser>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

class ActionOptionParser : public QCommandLineParser {
  public:
    ActionOptionParser();

    // NAME, helped as "Use <words>.".
    void declareFlag(const QString& name, const QString& words);
    // NAME ("Use <words>.") and "no-" + NAME ("Do not use <words>.").
    void declareToggle(const QString& name, const QString& words);
    // NAME with one value, "Specify <words> to use.".
    void declareValue(const QString& name, const QString& words);
    // NAME with one of `choices` (in the given order), "Select <words>: <a/b/c>.".
    void declareChoice(const QString& name, const QString& words, const QStringList& choices);

    // Adds the positional argument of the action word and that of the host.
    void declareActionAndHost(const QString& action, const QString& actionDescription);

    // Parses `arguments` (the program path first); a failed parse fails with the parser's error text.
    void parseOrFail(const QStringList& arguments);

    // The positional argument at `index`; fails with `message` when there are not that many.
    QString requirePositional(qsizetype index, const QString& message);

    // The value as a base-10 int; else "Invalid NAME value: <value>".
    int readInt(const QString& name);
    // A value "<width>x<height>" of two positive ints; else "Invalid NAME format: <value>".
    QSize readResolution(const QString& name);
    // The last of NAME and "no-" + NAME on the command line (true for NAME), else `defaultValue`.
    bool readToggle(const QString& name, bool defaultValue);
    // The value, equal to one of the choices ignoring case; else "Invalid NAME choice: <value>".
    QString readChoice(const QString& name);

    // With the help option prints the help text on standard output, else with the version option
    // "<application name> <version>"; both end the process with exit code 0.
    void exitOnHelpOrVersion();
    // "Unknown options: a, b" when the parse found option names that nothing declares.
    void rejectUnknownOptions();
    // Prints `message`, an empty line and the help text on standard error; exit code 1.
    [[noreturn]] void failWithHelp(const QString& message);

    // Writes `text` with a newline added when missing, in the local 8-bit encoding.
    static void printMessage(const QString& text, bool toStandardError);

  private:
    QMap<QString, QStringList> choiceWords_;
};
