// The live interface tests: the tst_*.qml files of the folder given by -input, against the program's
// own QML registration (the real TarnetTunnel, ComputerManager and StreamingPreferences) and the peers
// of LivePeers, handed to every engine as the context property "peers". The setup is the one of the
// interface's Quick Test program otherwise: temporary HOME and XDG folders, "testSupport", the real
// main window.
#include "LivePeers.h"
#include "QmlTestSetup.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class LiveTestSetup : public QmlTestSetup {
    Q_OBJECT

  public:
    LiveTestSetup() : QmlTestSetup(true) {}

  public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        QmlTestSetup::qmlEngineAvailable(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("peers"), &peers);
    }

  private:
    LivePeers peers;
};

int main(int argc, char** argv) {
    LiveTestSetup setup;
    QApplication application(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return quick_test_main_with_setup(argc, argv, "tw_gui_live_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "main.moc"
