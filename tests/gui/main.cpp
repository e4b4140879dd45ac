// The Quick Test program of the interface: the tst_*.qml files of the folder given by -input. The
// application is a QApplication, as the program's is, so that the tray icon has Qt's XEmbed fallback;
// the setup prepares the process before it exists.
#include "QmlTestSetup.h"

#include <QApplication>
#include <QtQuickTest>

int main(int argc, char** argv) {
    QmlTestSetup setup;
    QApplication application(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return quick_test_main_with_setup(argc, argv, "tw_gui_tests", QUICK_TEST_SOURCE_DIR, &setup);
}
