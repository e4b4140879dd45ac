// Installing the translation of the chosen language: real translators loaded from .qm files that lrelease
// built into the test's resources (German and Simplified Chinese), and a QML engine re-evaluating qsTr.
// The test process runs with the system locale de_AT.
#include "PreferencesFixture.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

namespace {

using twtest::QtLogCapture;
using Prefs = StreamingPreferences;

// Follows one probe string through language changes to see which translator is installed in the
// application. Each test sets the language field on the shared preferences object, calls
// retranslate() and looks the string up again. The field alone changes nothing visible here, and a
// translator stays installed until a later retranslate() or dropInstance() removes it, so the
// steps within a test build on each other.
QString probeText() {
    return QCoreApplication::translate("Probe", "Hello");
}

class StreamingPreferencesTranslationTest : public twtest::PreferencesFixture {
  protected:
    // Clears the log last, so that nothing logged during the base set-up can satisfy a later
    // contains().
    void SetUp() override {
        PreferencesFixture::SetUp();
        QtLogCapture::clear();
    }
};

TEST_F(StreamingPreferencesTranslationTest, LanguagesInstallTheirTranslationAndReplaceTheEarlierOne) {
    Prefs* preferences = Prefs::instance();
    ASSERT_EQ(probeText(), QStringLiteral("Hello"));

    preferences->language = Prefs::LANG_DE;
    EXPECT_TRUE(preferences->retranslate());
    EXPECT_EQ(probeText(), QStringLiteral("Hallo"));
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Successfully loaded translation for \"de\"")));

    preferences->language = Prefs::LANG_ZH_CN;
    EXPECT_TRUE(preferences->retranslate());
    EXPECT_EQ(probeText(), QStringLiteral("你好"));

    // English has no file, yet the call still succeeds and must remove the Chinese translator, or
    // the probe would stay translated.
    preferences->language = Prefs::LANG_EN;
    EXPECT_TRUE(preferences->retranslate());
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("No translation available for \"en\"")));
    EXPECT_EQ(probeText(), QStringLiteral("Hello"));
}

TEST_F(StreamingPreferencesTranslationTest, SystemLocaleWithTerritoryFindsTheLanguageFile) {
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("de_AT"));
    Prefs* preferences = Prefs::instance();
    preferences->language = Prefs::LANG_AUTO;
    EXPECT_TRUE(preferences->retranslate());
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Successfully loaded translation for \"de_AT\"")));
    EXPECT_EQ(probeText(), QStringLiteral("Hallo"));

    // Dropping the object takes its translator with it.
    dropInstance();
    EXPECT_EQ(probeText(), QStringLiteral("Hello"));
}

TEST_F(StreamingPreferencesTranslationTest, EngineGivenLaterIsRetranslated) {
    Prefs* preferences = Prefs::instance();
    QQmlEngine engine;
    ASSERT_EQ(Prefs::instance(&engine), preferences);

    QQmlComponent component(&engine);
    // qsTr takes its context from the file name, so Probe.qml is what makes this lookup match the
    // "Probe" context.
    component.setData("import QtQml\nQtObject { property string text: qsTr(\"Hello\") }\n",
                      QUrl::fromLocalFile(QStringLiteral("/probe/Probe.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("text").toString(), QStringLiteral("Hello"));

    // The object is not created again: only a re-evaluated binding can change its text.
    preferences->language = Prefs::LANG_DE;
    preferences->retranslate();
    EXPECT_EQ(object->property("text").toString(), QStringLiteral("Hallo"));

    preferences->language = Prefs::LANG_EN;
    preferences->retranslate();
    EXPECT_EQ(object->property("text").toString(), QStringLiteral("Hello"));
    // Object and preferences go while the engine, a local, still exists.
    object.reset();
    dropInstance();
}

} // namespace
