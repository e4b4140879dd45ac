/*
 * Stores an app entry in a settings array and reads it back, and carries one through a QVariant.
 * The fixture gives each settings test its own INI file in a temporary directory.
 */
#include "NvApp.h"

#include <gtest/gtest.h>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

namespace {

class NvAppSettingsTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // Declared after dir because its path comes from it; destruction runs in reverse, so the
    // settings are done before the directory is removed.
    QSettings settings{dir.filePath(QStringLiteral("apps.ini")), QSettings::IniFormat};
};

} // namespace

TEST_F(NvAppSettingsTest, WrittenAppReadsBackEqual) {
    NvApp app;
    app.id = 881448767;
    app.name = QStringLiteral("Steam Big Picture");
    app.hdrSupported = true;
    app.isAppCollectorGame = false;
    app.hidden = true;
    app.directLaunch = true;

    settings.beginWriteArray(QStringLiteral("apps"));
    settings.setArrayIndex(0);
    app.serialize(settings);
    // Ending the array stores its size, which beginReadArray returns below.
    settings.endArray();
    settings.sync();

    QSettings reread(settings.fileName(), QSettings::IniFormat);
    ASSERT_EQ(reread.beginReadArray(QStringLiteral("apps")), 1);
    reread.setArrayIndex(0);
    EXPECT_EQ(NvApp(reread), app);
    reread.endArray();

    // One differing flag must break equality; otherwise the comparison above would prove little.
    NvApp other = app;
    other.hidden = false;
    EXPECT_NE(other, app);
}

TEST(NvAppTest, TravelsInAVariantUnderItsMetatypeName) {
    // The lookup by name below needs this registration first.
    qRegisterMetaType<NvApp>("NvApp");
    NvApp app;
    app.id = 3;
    app.name = QStringLiteral("Desktop");
    EXPECT_EQ(QMetaType::fromName("NvApp"), QMetaType::fromType<NvApp>());
    EXPECT_EQ(QVariant::fromValue(app).value<NvApp>(), app);
}

TEST_F(NvAppSettingsTest, EntryWithoutKeysReadsAsDefault) {
    settings.beginWriteArray(QStringLiteral("apps"));
    settings.setArrayIndex(0);
    // Creates the entry with a key NvApp does not read, so every field has to fall back to its
    // default.
    settings.setValue(QStringLiteral("unrelated"), 1);
    settings.endArray();

    settings.beginReadArray(QStringLiteral("apps"));
    settings.setArrayIndex(0);
    const NvApp app(settings);
    settings.endArray();
    EXPECT_EQ(app.id, 0);
    EXPECT_TRUE(app.name.isEmpty());
    EXPECT_FALSE(app.hdrSupported || app.isAppCollectorGame || app.hidden || app.directLaunch);
    EXPECT_EQ(app, NvApp());
}
