// A message box with OK, and Help where the system has a web browser.
import QtQuick
import QtQuick.Controls.Basic
import SystemProperties 1.0

NavigableMessageDialog {
    standardButtons: Dialog.Ok | (SystemProperties.hasBrowser ? Dialog.Help : Dialog.NoButton)
}
