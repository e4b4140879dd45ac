// The preferences object: created once from the settings store, its properties written through the
// meta-object with change signals.
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>

#include <array>

namespace {

TEST(StreamingPreferences, OneInstanceLoadedFromTheStoreAndWrittenThroughItsProperty) {
    QSettings().setValue("detectnetblocking", true);

    std::array<StreamingPreferences*, 4> seen{};
    std::array<std::unique_ptr<QThread>, 4> threads;
    for (size_t i = 0; i < threads.size(); ++i) {
        threads[i].reset(QThread::create([&seen, i] { seen[i] = StreamingPreferences::instance(); }));
        threads[i]->start();
    }
    for (auto& thread : threads) {
        thread->wait();
    }
    StreamingPreferences* preferences = StreamingPreferences::instance();
    for (StreamingPreferences* other : seen) {
        EXPECT_EQ(other, preferences);
    }
    EXPECT_TRUE(preferences->detectNetworkBlocking);

    QSignalSpy changed(preferences, &StreamingPreferences::detectNetworkBlockingChanged);
    preferences->setProperty("detectNetworkBlocking", true);
    EXPECT_EQ(changed.count(), 0);
    preferences->setProperty("detectNetworkBlocking", false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(preferences->detectNetworkBlocking);
}

} // namespace
