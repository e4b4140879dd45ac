// A combo box as wide as its widest entry, within maximumWidth. Left and Right step through the entries
// with the list closed; while the list is open the gamepad's up and down move through it.
import QtQuick
import QtQuick.Controls.Basic
import SdlGamepadKeyNavigation 1.0
import SystemProperties 1.0

ComboBox {
    id: comboBox

    property int textWidth: 0
    property int desiredWidth: leftPadding + textWidth + indicator.width + rightPadding
    property int maximumWidth: parent.width

    implicitWidth: desiredWidth < maximumWidth ? desiredWidth : maximumWidth

    TextMetrics {
        id: boxMetrics
    }

    TextMetrics {
        id: popupMetrics
    }

    // Measures every entry in the box's font and in the list's font and keeps the widest.
    function recalculateWidth() {
        boxMetrics.font = font
        popupMetrics.font = popup.font
        textWidth = 0
        for (let i = 0; i < count; i++) {
            boxMetrics.text = textAt(i)
            popupMetrics.text = textAt(i)
            textWidth = Math.max(boxMetrics.width, popupMetrics.width, textWidth)
        }
    }

    Keys.onLeftPressed: decrementCurrentIndex()
    Keys.onRightPressed: incrementCurrentIndex()

    onActivated: recalculateWidth()

    popup.onAboutToShow: {
        SdlGamepadKeyNavigation.setUiNavMode(false)
        if (SystemProperties.usesMaterial3Theme)
            popup.background.color = "#424242"
    }
    popup.onAboutToHide: SdlGamepadKeyNavigation.setUiNavMode(true)
}
