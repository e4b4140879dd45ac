// Each preferences test starts from an empty settings store and no preferences object, and drops the
// object it made at its end.
#pragma once

#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QSettings>

namespace twtest {

class PreferencesFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dropInstance();
        QSettings().clear();
    }
    void TearDown() override { dropInstance(); }

    // Destroys the process-wide object as the QML engine does at shutdown.
    static void dropInstance() { delete StreamingPreferences::instance(); }

    // A new object loaded from the current store.
    static StreamingPreferences* reloaded() {
        dropInstance();
        return StreamingPreferences::instance();
    }
};

} // namespace twtest
