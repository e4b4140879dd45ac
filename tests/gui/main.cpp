// The Quick Test program of the interface: the tst_*.qml files of the folder given by -input.
#include "QmlTestSetup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(tw_gui_tests, QmlTestSetup)
