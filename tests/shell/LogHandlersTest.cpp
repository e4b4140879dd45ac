// The Qt, SDL and FFmpeg handlers over their real logging sources, into the test main's in-memory log:
// quiet mode, the names, FFmpeg's line state and buffer, the time field, and eight threads at once.
#include "FfmpegLogHandler.h"
#include "LogWriter.h"
#include "QtLogCapture.h"
#include "SdlLogHandler.h"

#include <SDL.h>

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QtDebug>

#include <atomic>
#include <barrier>
#include <functional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

using twtest::QtLogCapture;

namespace {

// Atomic because the log clock can be read on whichever thread is logging. It sits at namespace
// scope because the clock source is a plain function without an argument to carry state.
std::atomic<qint64> fakeClock{0};

qint64 fakeClockMilliseconds() {
    return fakeClock.load();
}

// The SDL and FFmpeg handlers as start-up installs them (the test main installs Qt's), with SDL
// initialised as start-up does before any thread logs (SDL makes its log lock there).
class HandlerTest : public ::testing::Test {
  protected:
    // GoogleTest calls this once per test suite, not once per test. SDL_Init(0) starts no
    // subsystem. SDL filters by priority before it calls the output function, so without the
    // verbose setting the verbose case would never reach the handler.
    static void SetUpTestSuite() {
        SDL_Init(0);
        SDL_LogSetOutputFunction(sdlLogHandler, nullptr);
        SDL_LogSetAllPriority(SDL_LOG_PRIORITY_VERBOSE);
        av_log_set_callback(ffmpegLogHandler);
    }
    void SetUp() override {
        // Clock zero gives the 00:00:00 that the expected texts contain. The capture is cleared
        // last, so a test sees only its own lines.
        fakeClock.store(0);
        setLogClockSource(fakeClockMilliseconds);
        QtLogCapture::clear();
    }
    void TearDown() override {
        // Quiet mode and the clock source are process-wide, so they are put back for whichever
        // test runs next in the same program.
        setQuietLogging(false);
        setLogClockSource(nullptr);
    }
};

// One row of the table: log makes the calls, and expected is the whole text they may leave in the
// capture, so an extra line fails as surely as a missing one. The name becomes part of the test
// name, so it must be unique and made of letters and digits.
struct HandlerCase {
    const char* name;
    bool quiet;
    std::function<void()> log;
    QString expected;
};

class HandlerTable : public HandlerTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerTable, WritesTheExpectedText) {
    // Quiet mode has to be set before the calls, since it decides which of them are written.
    setQuietLogging(GetParam().quiet);
    GetParam().log();
    EXPECT_EQ(QtLogCapture::text().toStdString(), GetParam().expected.toStdString());
}

// The text has no newline at its end: the 2000 characters are cut to 1023 bytes, and the newline
// that followed them is lost with the rest.
const QString longFfmpegText(1023, QLatin1Char('x'));

INSTANTIATE_TEST_SUITE_P(
    Lines, HandlerTable,
    ::testing::Values(
        HandlerCase{"QuietDropsQtDebugInfoWarningKeepsCritical", true,
                    [] {
                        qDebug("d");
                        qInfo("i");
                        qWarning("w");
                        qCritical("c");
                    },
                    QStringLiteral("00:00:00 - Qt Critical: c\n")},
        HandlerCase{"QuietDropsSdlWarnKeepsError", true,
                    [] {
                        SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_WARN, "warn");
                        SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_ERROR, "error");
                    },
                    QStringLiteral("00:00:00 - SDL Error (0): error\n")},
        HandlerCase{"QuietKeepsFfmpegWarningDropsInfo", true,
                    [] {
                        // The numbers in the messages are FFmpeg's own level values, where a
                        // higher number is less severe. Quiet mode's limit thus lies between 24,
                        // which is kept, and 32, which is dropped.
                        av_log(nullptr, AV_LOG_WARNING, "warning %d\n", 24);
                        av_log(nullptr, AV_LOG_INFO, "info %d\n", 32);
                    },
                    QStringLiteral("00:00:00 - FFmpeg: warning 24\n")},
        HandlerCase{"NotQuietKeepsEverySource", false,
                    [] {
                        // One low-severity line from each source, expected back in the order of
                        // the calls.
                        qDebug("d");
                        SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_VERBOSE, "v");
                        av_log(nullptr, AV_LOG_INFO, "i\n");
                    },
                    QStringLiteral("00:00:00 - Qt Debug: d\n00:00:00 - SDL Verbose (0): v\n"
                                   "00:00:00 - FFmpeg: i\n")},
        HandlerCase{"SdlPrioritySevenIsUnknown", false,
                    [] { sdlLogHandler(nullptr, SDL_LOG_CATEGORY_APPLICATION, SDL_LogPriority(7), "seven"); },
                    QStringLiteral("00:00:00 - SDL Unknown (0): seven\n")},
        HandlerCase{"SdlCategoryInDecimalAndNullMessageEmpty", false,
                    [] {
                        // The render category is 6 in SDL's enumeration, and the handler prints
                        // that number instead of a name.
                        SDL_LogMessage(SDL_LOG_CATEGORY_RENDER, SDL_LOG_PRIORITY_CRITICAL, "render");
                        // The handler is called directly to give it a null message. The line still
                        // has its prefix and its newline, with nothing between them.
                        sdlLogHandler(nullptr, 19, SDL_LOG_PRIORITY_INFO, nullptr);
                    },
                    QStringLiteral("00:00:00 - SDL Critical (6): render\n00:00:00 - SDL Info (19): \n")},
        HandlerCase{"FfmpegSplitLineHasOnePrefix", false,
                    [] {
                        // No newline ends this call, so the handler must remember that the line is
                        // still open and leave out the prefix on the next call.
                        av_log(nullptr, AV_LOG_INFO, "first half, ");
                        av_log(nullptr, AV_LOG_INFO, "%s\n", "second half");
                    },
                    QStringLiteral("00:00:00 - FFmpeg: first half, second half\n")},
        HandlerCase{"FfmpegLongMessageCutTo1023Bytes", false,
                    [] { av_log(nullptr, AV_LOG_INFO, "%s\n", std::string(2000, 'x').c_str()); },
                    QStringLiteral("00:00:00 - FFmpeg: ") + longFfmpegText},
        HandlerCase{"FfmpegAboveItsLevelWritesNothing", false,
                    [] { av_log(nullptr, AV_LOG_DEBUG, "debug\n"); }, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// A clock reading and the time field it should produce.
struct ClockCase {
    qint64 milliseconds;
    const char* field;
};

class TimeField : public HandlerTest, public ::testing::WithParamInterface<ClockCase> {};

// The hours count on past the first day, so a long-running process keeps the time of its lines.
TEST_P(TimeField, PrefixesEveryLine) {
    // All three lines are logged at one clock value, so each handler must print the same field.
    fakeClock.store(GetParam().milliseconds);
    qInfo("q");
    SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO, "s");
    av_log(nullptr, AV_LOG_INFO, "f\n");
    const QString field = QString::fromLatin1(GetParam().field);
    EXPECT_EQ(QtLogCapture::text(), field + QStringLiteral(" - Qt Info: q\n") + field +
                                        QStringLiteral(" - SDL Info (0): s\n") + field +
                                        QStringLiteral(" - FFmpeg: f\n"));
}

// The field drops fractions and doesn't wrap at 24 hours: 3661000 ms is 3661 s, or 1 h 1 min 1 s;
// 86399999 ms stays at 23:59:59; 360720000 ms is 100 h and 720 s, which gives 100:12:00 with a
// third digit.
INSTANTIATE_TEST_SUITE_P(Clock, TimeField,
                         ::testing::Values(ClockCase{0, "00:00:00"}, ClockCase{3661000, "01:01:01"},
                                           ClockCase{86399999, "23:59:59"}, ClockCase{90000000, "25:00:00"},
                                           ClockCase{360720000, "100:12:00"}));

// Eight threads through the three handlers; the first half of every thread's lines is queued to the
// logger thread, the second half written directly once the asynchronous mode has ended and the queue
// is drained.
TEST_F(HandlerTest, LinesOfManyThreadsArriveWholeAndInOrder) {
    constexpr int threads = 8;
    constexpr int linesPerThread = 300;
    enterAsyncLogging();
    // The completion function runs once, on one thread, after all eight have arrived and while
    // they are still held. No line is logged during the switch, and draining the queue before the
    // release keeps directly written lines from overtaking queued ones. std::barrier requires the
    // function to be noexcept.
    std::barrier half(threads, []() noexcept {
        leaveAsyncLogging();
        waitForQueuedLogLines();
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it. The barrier is captured by reference
        // and outlives the workers, which are joined below.
        workers.emplace_back([t, &half] {
            for (int i = 0; i < linesPerThread; ++i) {
                if (i == linesPerThread / 2) {
                    half.arrive_and_wait();
                }
                const QByteArray text = QStringLiteral("thread %1 line %2").arg(t).arg(i).toUtf8();
                // Neighbouring lines of a thread go through different handlers, so the order has
                // to hold across the three sources and not just within one.
                switch (i % 3) {
                case 0:
                    qInfo("%s", text.constData());
                    break;
                case 1:
                    SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO, "%s",
                                   text.constData());
                    break;
                default:
                    // The newline travels in the same call as the text. A line split over two
                    // calls could have another thread's output between its halves.
                    av_log(nullptr, AV_LOG_INFO, "%s\n", text.constData());
                    break;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    waitForQueuedLogLines();

    // The anchors make a line fail if two messages ran together or one was torn. A single digit is
    // enough for thread numbers 0 to 7.
    const QRegularExpression whole(
        QStringLiteral("^00:00:00 - (?:Qt Info|SDL Info \\(0\\)|FFmpeg): thread (\\d) line (\\d+)$"));
    // Holds the line number expected next from each thread. Lines of different threads may mix
    // freely; only the order within a thread is checked.
    std::vector<int> next(threads, 0);
    const QStringList lines = QtLogCapture::lines();
    ASSERT_EQ(lines.size(), threads * linesPerThread);
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = whole.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int thread = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[thread]) << line.toStdString();
        // Resumes from the number just seen instead of counting up, so one gap is reported once:
        // after 4, 6 the check fails at 6 and then expects 7.
        next[thread] = match.captured(2).toInt() + 1;
    }
}

} // namespace
