// The global and action parsers, in-process through the seam: arguments → exit code, output and the
// parsed values; and the exact help texts.
#include "ActionOptionParser.h"
#include "CommandLineTestSupport.h"
#include "GlobalCommandLineParser.h"
#include "ListCommandLineParser.h"
#include "PairCommandLineParser.h"
#include "QuitCommandLineParser.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <cstring>
#include <functional>

using twtest::CommandLineRun;
using twtest::programArguments;
using twtest::runWithCommandLineSeam;

namespace {

// The mode and, for list, quit and pair, what their parser read, as one text.
QString parseAction(const QStringList& arguments) {
    // The action parsers receive the same full list as the global parser, with the program path
    // first and the action word still in it, because each of them parses the command line from the
    // start.
    const QStringList all = programArguments(arguments);
    const LaunchMode mode = GlobalCommandLineParser().parse(all);
    // The mode appears as the raw enum value, so the table below depends on the numbering of
    // LaunchMode: 0 without arguments, 2 for quit, 3 for pair and 4 for list. Renumbering the enum
    // changes the expected texts.
    QString summary = QStringLiteral("mode %1").arg(int(mode));
    if (mode == LM_LIST) {
        ListCommandLineParser list;
        list.parse(all);
        // The two flags print as 0 or 1, so `list -csv host --verbose` gives `mode 4 host host csv
        // 1 verbose 1`.
        summary += QStringLiteral(" host %1 csv %2 verbose %3")
                       .arg(list.host())
                       .arg(list.printCsv())
                       .arg(list.verbose());
    } else if (mode == LM_QUIT) {
        QuitCommandLineParser quit;
        quit.parse(all);
        summary += QStringLiteral(" host %1").arg(quit.host());
    } else if (mode == LM_PAIR) {
        PairCommandLineParser pair;
        pair.parse(all);
        // The brackets make an absent PIN visible as `pin []` and keep leading zeros readable, as
        // in `pin [0123]`.
        summary += QStringLiteral(" host %1 pin [%2]").arg(pair.host(), pair.pin());
    }
    return summary;
}

// One command line and the way it must end. A row either returns a summary or exits with a code;
// the field for the other outcome is not compared.
struct ActionCase {
    const char* name;
    QStringList arguments;
    int exitCode; // -1: the parse returns
    const char* summary;
    // This and the next field are prefixes, not whole texts. An empty one is stricter: nothing at
    // all may have been written to that stream.
    const char* standardOutputStart;
    const char* standardErrorStart;
};

class ActionTable : public ::testing::TestWithParam<ActionCase> {
  protected:
    // The version row expects the exact line `Tidewatch 2.3.7`, so the version is fixed before the
    // first row runs. It is a process-wide setting and stays in place after this suite.
    static void SetUpTestSuite() { QCoreApplication::setApplicationVersion(QStringLiteral("2.3.7")); }
};

TEST_P(ActionTable, EndsAndPrintsAsExpected) {
    const ActionCase& row = GetParam();
    // Declared outside the lambda because an exit leaves the lambda by an exception before the
    // assignment; the summary then stays empty.
    QString summary;
    const CommandLineRun run = runWithCommandLineSeam([&] { summary = parseAction(row.arguments); });
    // Checked apart from the code, because a run that returned also has exit code 0. Without this
    // check, a help row that never exited would look like a success.
    EXPECT_EQ(run.exited, row.exitCode >= 0);
    if (row.exitCode >= 0) {
        EXPECT_EQ(run.exitCode, row.exitCode);
    } else {
        EXPECT_EQ(summary.toStdString(), row.summary);
    }
    const std::string output = run.standardOutput.toStdString();
    const std::string error = run.standardError.toStdString();
    // Cutting the output to the length of the prefix cannot throw when the output is shorter; the
    // comparison then fails and shows what was really printed.
    EXPECT_EQ(output.substr(0, strlen(row.standardOutputStart)), row.standardOutputStart);
    EXPECT_EQ(error.substr(0, strlen(row.standardErrorStart)), row.standardErrorStart);
    // An empty prefix matches any text, so the check above proves nothing for these rows and the
    // stream is tested for being empty here.
    if (*row.standardOutputStart == '\0') {
        EXPECT_EQ(output, "");
    }
    if (*row.standardErrorStart == '\0') {
        EXPECT_EQ(error, "");
    } else if (row.exitCode == 1) {
        // The message, an empty line, and the help.
        EXPECT_TRUE(run.standardError.contains(QStringLiteral("\n\nUsage: ")))
            << run.standardError.toStdString();
    }
}

// The first field becomes part of the test name, so it must be unique and hold only characters
// that GoogleTest accepts there. Several rows fix less obvious behaviour: `LIST` works like
// `list`, and `myhost list` still selects list mode, but the parser then reports the second word,
// `list`, as the host. A PIN needs exactly four digits, so `12a4` and `12345` both fail, while
// leaving out the option is allowed.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ActionTable,
    ::testing::Values(
        ActionCase{"NoArgumentsIsTheGui", {}, -1, "mode 0", "", ""},
        ActionCase{"HelpAlone", {"-help"}, 0, "", "Usage: ", ""},
        ActionCase{"VersionAlone", {"--version"}, 0, "", "Tidewatch 2.3.7\n", ""},
        ActionCase{"UnknownOptionWithoutAction", {"-foo"}, 1, "", "", "Unknown options: foo\n\nUsage: "},
        ActionCase{"TwoUnknownOptions", {"-foo", "--bar"}, 1, "", "", "Unknown options: foo, bar\n\n"},
        ActionCase{"NoActionWord", {"bogus", "words"}, 1, "", "", "Invalid action\n\n"},
        ActionCase{"ActionWordInCapitals", {"LIST", "host"}, -1, "mode 4 host host csv 0 verbose 0", "", ""},
        ActionCase{
            "HostBeforeTheActionWord", {"myhost", "list"}, -1, "mode 4 host list csv 0 verbose 0", "", ""},
        ActionCase{"ListFlags",
                   {"list", "-csv", "host", "--verbose"},
                   -1,
                   "mode 4 host host csv 1 verbose 1",
                   "",
                   ""},
        ActionCase{"ListWithoutHost", {"list", "-csv"}, 1, "", "", "Host not provided\n\n"},
        ActionCase{
            "ListUnknownOption", {"list", "host", "-fps", "60"}, 1, "", "", "Unknown option 'fps'.\n\n"},
        ActionCase{"ListHelp", {"list", "-help"}, 0, "", "Usage: ", ""},
        ActionCase{"Quit", {"quit", "host"}, -1, "mode 2 host host", "", ""},
        ActionCase{"QuitWithoutHost", {"quit"}, 1, "", "", "Host not provided\n\n"},
        ActionCase{
            "PairWithPin", {"pair", "host", "-pin", "0123"}, -1, "mode 3 host host pin [0123]", "", ""},
        ActionCase{"PairWithoutPin", {"pair", "host"}, -1, "mode 3 host host pin []", "", ""},
        ActionCase{
            "PairPinNotDigits", {"pair", "host", "-pin", "12a4"}, 1, "", "", "PIN must be 4 digits\n\n"},
        ActionCase{
            "PairPinTooLong", {"pair", "host", "-pin", "12345"}, 1, "", "", "PIN must be 4 digits\n\n"},
        ActionCase{
            "PairPinWithoutValue", {"pair", "host", "-pin"}, 1, "", "", "Missing value after '-pin'.\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the entire help text, so any change of wording, spacing or option order shows up here.
// The path after `Usage: ` varies with the machine; it is taken from the running application, the
// same source that programArguments uses for the first argument.
TEST(CommandLineHelpTest, GlobalHelpText) {
    const CommandLineRun run =
        runWithCommandLineSeam([] { GlobalCommandLineParser().parse(programArguments({"-help"})); });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput.toStdString(),
              (QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst() +
               QStringLiteral(" [options] <action>\n"
                              "\n"
                              "Starts Tidewatch normally if no arguments are given.\n"
                              "\n"
                              "Available actions:\n"
                              "  list            List the available apps on a host\n"
                              "  quit            Quit the currently running app\n"
                              "  stream          Start streaming an app\n"
                              "  pair            Pair a new host\n"
                              "\n"
                              "See 'tidewatch <action> --help' for help of specific action.\n"
                              "\n"
                              "Options:\n"
                              "  -h, --help     Displays help on commandline options.\n"
                              "  --help-all     Displays help including Qt specific options.\n"
                              "  -v, --version  Displays version information.\n"
                              "\n"
                              "Arguments:\n"
                              "  action         Action to execute\n"))
                  .toStdString());
}

} // namespace

namespace {

// One option reader and the arguments it works on. The reader is a std::function so that the table
// can mix named functions, shared by several rows, with lambdas used once.
struct ReaderCase {
    const char* name;
    QStringList arguments;
    std::function<QString(ActionOptionParser&)> read;
    const char* result; // what was read, or the first line of the failure
};

class OptionReaderTable : public ::testing::TestWithParam<ReaderCase> {};

// The readers over a parser holding one option of each kind.
TEST_P(OptionReaderTable, ReadsOrFails) {
    // Both outcomes end in one text: a successful read gives the value, and a failed one gives the
    // first line of the error. One expected column therefore serves every row.
    const ReaderCase& row = GetParam();
    QString result;
    // Parsing and reading both run inside the seam, since either can end the process: a bad
    // command line while parsing, or a bad value such as `0x600` only when its reader is called.
    const CommandLineRun run = runWithCommandLineSeam([&] {
        ActionOptionParser parser;
        parser.declareValue(QStringLiteral("resolution"),
                            QStringLiteral("custom <width>x<height> resolution"));
        parser.declareValue(QStringLiteral("fps"), QStringLiteral("FPS"));
        // Declaring the toggle once covers both spellings, `vsync` and `no-vsync`; the rows below
        // use the two without a second declaration.
        parser.declareToggle(QStringLiteral("vsync"), QStringLiteral("V-Sync"));
        parser.declareChoice(QStringLiteral("video-codec"), QStringLiteral("video codec"),
                             {QStringLiteral("AV1"), QStringLiteral("HEVC"), QStringLiteral("auto")});
        // Parsing has to come before the reader, which looks up its option in what was parsed.
        parser.parseOrFail(programArguments(row.arguments));
        result = row.read(parser);
    });
    // After an exit `result` is still empty, because the exception skipped its assignment. The
    // error text up to the first line break takes its place, so a row need not repeat what follows
    // the message.
    if (run.exited) {
        EXPECT_EQ(run.exitCode, 1);
        result = run.standardError.section(QLatin1Char('\n'), 0, 0);
    }
    EXPECT_EQ(result.toStdString(), row.result);
}

// Prints the parsed numbers back in the input format, so `800x600` must survive the way through a
// QSize.
QString readSize(ActionOptionParser& parser) {
    const QSize size = parser.readResolution(QStringLiteral("resolution"));
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString readVsync(ActionOptionParser& parser) {
    // The default passed here is true, so `on` without arguments shows that the default was used,
    // and `off` can only come from the command line.
    return parser.readToggle(QStringLiteral("vsync"), true) ? QStringLiteral("on") : QStringLiteral("off");
}

// The limits in numbers: both sides must be above zero, and 99999999999 does not fit a 32-bit int,
// whose largest value is 2147483647. In `-fps -12` the second word is taken as the value although
// it starts with a dash. For a toggle given twice the later one counts. A choice matches without
// regard to case but comes back as typed, `hevc` and not the declared `HEVC`.
INSTANTIATE_TEST_SUITE_P(
    Readers, OptionReaderTable,
    ::testing::Values(
        ReaderCase{"Resolution", {"-resolution", "800x600"}, readSize, "800x600"},
        ReaderCase{
            "ResolutionZeroWidth", {"-resolution", "0x600"}, readSize, "Invalid resolution format: 0x600"},
        ReaderCase{
            "ResolutionZeroHeight", {"-resolution", "800x0"}, readSize, "Invalid resolution format: 800x0"},
        ReaderCase{"ResolutionBeyondInt",
                   {"-resolution", "99999999999x600"},
                   readSize,
                   "Invalid resolution format: 99999999999x600"},
        ReaderCase{
            "ResolutionCapitalX", {"-resolution", "800X600"}, readSize, "Invalid resolution format: 800X600"},
        ReaderCase{"Int",
                   {"-fps", "-12"},
                   [](ActionOptionParser& p) { return QString::number(p.readInt("fps")); },
                   "-12"},
        ReaderCase{"IntNotANumber",
                   {"-fps", "x"},
                   [](ActionOptionParser& p) { return QString::number(p.readInt("fps")); },
                   "Invalid fps value: x"},
        ReaderCase{"ToggleDefault", {}, readVsync, "on"},
        ReaderCase{"ToggleLastWinsOff", {"-vsync", "-no-vsync"}, readVsync, "off"},
        ReaderCase{"ToggleLastWinsOn", {"--no-vsync", "-vsync"}, readVsync, "on"},
        ReaderCase{"ChoiceIgnoresCase",
                   {"-video-codec", "hevc"},
                   [](ActionOptionParser& p) { return p.readChoice("video-codec"); },
                   "hevc"},
        ReaderCase{"ChoiceUnknown",
                   {"-video-codec", "vp9"},
                   [](ActionOptionParser& p) { return p.readChoice("video-codec"); },
                   "Invalid video-codec choice: vp9"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
