// The full settings page: the preferences in titled group boxes over two columns, in English texts that
// are translated at run time. Changes go into the preferences object as they are made; the settings
// store is written when the user leaves the page and when the page is destroyed.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ComputerManager 1.0
import SdlGamepadKeyNavigation 1.0
import StreamingPreferences 1.0
import SystemProperties 1.0

Flickable {
    id: settingsPage

    // Emitted after the interface language has been switched; lists and texts built in code refresh.
    signal languageChanged()

    objectName: qsTr("Settings")
    boundsBehavior: Flickable.OvershootBounds
    contentWidth: Math.max(settingsColumn1.width, settingsColumn2.width)
    contentHeight: Math.max(settingsColumn1.height, settingsColumn2.height)

    ScrollBar.vertical: ScrollBar {
        anchors.right: parent.right
        anchors.rightMargin: 10
    }

    // A group box of the page: its title as rich text in "skyblue", 12 points, 12 px padding.
    component SettingsGroup: GroupBox {
        id: group

        property string heading: ""

        width: parent.width - (parent.leftPadding + parent.rightPadding)
        padding: 12
        font.pointSize: 12
        title: "<font color=\"skyblue\">" + heading + "</font>"

        label: Label {
            x: group.leftPadding
            width: group.availableWidth
            text: group.title
            textFormat: Text.RichText
            font: group.font
            elide: Text.ElideRight
        }
    }

    // A list over entries of "text" and "val" on one preference. Built with the page it selects the
    // stored value (or the first entry) and stores that entry's value; hidden by its own condition
    // (shown false) it does nothing when built. A list that reacts to a choice in its own way
    // (storesItself) leaves the storing to its own handler. A new model (the entries re-translated
    // into another language) selects the stored value again and stores nothing: the combo box itself
    // would go back to its first entry.
    component ValueList: AutoResizingComboBox {
        id: valueList

        property string preference: ""
        property bool shown: true
        property bool storesItself: false
        property bool built: false

        function storedIndex() {
            for (let i = 0; i < model.length; i++) {
                if (model[i].val === StreamingPreferences[preference])
                    return i
            }
            return 0
        }

        function selectStored() {
            currentIndex = storedIndex()
            activated(currentIndex)
        }

        visible: shown
        textRole: "text"
        Component.onCompleted: {
            built = true
            if (shown)
                selectStored()
        }
        onModelChanged: {
            if (built)
                currentIndex = storedIndex()
        }
        onActivated: {
            if (!storesItself)
                StreamingPreferences[preference] = model[currentIndex].val
        }
    }

    // A check box bound to a boolean preference (or its negation) that writes back every change of its
    // state. The write waits for the binding's evaluation to finish: writing inside it would re-enter it.
    component PreferenceCheckBox: OptionCheckBox {
        id: checkBox

        property string preference: ""
        property bool inverted: false

        function store() {
            StreamingPreferences[preference] = inverted ? !checked : checked
        }

        checked: inverted ? !StreamingPreferences[preference] : StreamingPreferences[preference]
        onCheckedChanged: Qt.callLater(store)
    }

    // A check box of the page, with its tool tip shown on hover where it has one.
    component OptionCheckBox: CheckBox {
        font.pointSize: 12
        ToolTip.delay: 1000
        ToolTip.timeout: 5000
        ToolTip.visible: hovered && ToolTip.text.length > 0
    }

    // Brings the focused control into view when focus moves within the page's content.
    function scrollToFocusItem(item) {
        if (!item)
            return
        let parentItem = item
        while (parentItem && parentItem !== contentItem)
            parentItem = parentItem.parent
        if (!parentItem)
            return
        const pos = item.mapToItem(contentItem, 0, 0).y
        const margin = height > 100 ? 50 : 0
        let target
        if (pos - margin < contentY)
            target = Math.max(pos - margin, 0)
        else if (pos + item.height + margin > contentY + height)
            target = Math.min(pos + item.height + margin - height, contentHeight - height)
        else
            return
        scrollAnimation.stop()
        scrollAnimation.from = contentY
        scrollAnimation.to = target
        scrollAnimation.start()
    }

    NumberAnimation {
        id: scrollAnimation
        target: settingsPage
        property: "contentY"
        duration: 100
    }

    Connections {
        target: settingsPage.Window.window
        function onActiveFocusItemChanged() {
            settingsPage.scrollToFocusItem(settingsPage.Window.window.activeFocusItem)
        }
    }

    StackView.onActivated: {
        SdlGamepadKeyNavigation.setUiNavMode(true)
        if (SdlGamepadKeyNavigation.getConnectedGamepads() > 0)
            resolutionComboBox.forceActiveFocus(Qt.TabFocusReason)
    }

    StackView.onDeactivating: {
        SdlGamepadKeyNavigation.setUiNavMode(false)
        StreamingPreferences.save()
    }

    Component.onDestruction: StreamingPreferences.save()

    Column {
        id: settingsColumn1
        objectName: "settingsColumn1"
        width: settingsPage.width / 2
        padding: 10
        spacing: 15

        SettingsGroup {
            id: basicSettingsGroupBox
            heading: qsTr("Basic Settings")

            ColumnLayout {
                anchors.fill: parent
                spacing: 5

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Resolution and FPS")
                    font.pointSize: 12
                    wrapMode: Text.Wrap
                }

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Setting values too high for your PC or network connection may cause lag, stuttering, or errors.")
                    font.pointSize: 9
                    wrapMode: Text.Wrap
                }

                Row {
                    id: resolutionRow
                    Layout.fillWidth: true
                    spacing: 5

                    AutoResizingComboBox {
                        id: resolutionComboBox
                        objectName: "resolutionComboBox"

                        property int lastIndexValue: -1

                        maximumWidth: resolutionRow.width / 2
                        textRole: "text"
                        model: ListModel {
                            id: resolutionListModel
                        }

                        // Adds a size unless one of the same size is there, after the last smaller one.
                        function addResolution(prefix, rect) {
                            let insertAt = 0
                            for (let i = 0; i < resolutionListModel.count; i++) {
                                const entry = resolutionListModel.get(i)
                                const w = parseInt(entry.video_width, 10)
                                const h = parseInt(entry.video_height, 10)
                                if (w === rect.width && h === rect.height)
                                    return
                                if (w * h < rect.width * rect.height)
                                    insertAt = i + 1
                            }
                            resolutionListModel.insert(insertAt, {
                                text: prefix + " (" + rect.width + "x" + rect.height + ")",
                                video_width: "" + rect.width,
                                video_height: "" + rect.height,
                                is_custom: false
                            })
                        }

                        function build() {
                            const fixed = [["720p", 1280, 720], ["1080p", 1920, 1080], ["1440p", 2560, 1440],
                                           ["4K", 3840, 2160]]
                            for (const [text, w, h] of fixed)
                                resolutionListModel.append({ text: text, video_width: "" + w, video_height: "" + h,
                                                             is_custom: false })
                            SystemProperties.refreshDisplays()
                            for (let display = 0; ; display++) {
                                const nativeSize = SystemProperties.getNativeResolution(display)
                                if (nativeSize.width === 0)
                                    break
                                addResolution("Native", nativeSize)
                                addResolution("Native (Excluding Notch)", SystemProperties.getSafeAreaResolution(display))
                            }
                            const maximumPixels = SystemProperties.maximumResolution.width
                                                  * SystemProperties.maximumResolution.height
                            if (maximumPixels > 0) {
                                for (let i = resolutionListModel.count - 1; i >= 0; i--) {
                                    const entry = resolutionListModel.get(i)
                                    if (parseInt(entry.video_width, 10) * parseInt(entry.video_height, 10) > maximumPixels)
                                        resolutionListModel.remove(i)
                                }
                            }
                            let selected = -1
                            for (let i = 0; i < resolutionListModel.count; i++) {
                                const entry = resolutionListModel.get(i)
                                if (parseInt(entry.video_width, 10) === StreamingPreferences.width
                                        && parseInt(entry.video_height, 10) === StreamingPreferences.height) {
                                    selected = i
                                    break
                                }
                            }
                            if (selected >= 0) {
                                resolutionListModel.append({ text: qsTr("Custom"), video_width: "", video_height: "",
                                                             is_custom: true })
                            } else {
                                resolutionListModel.append({
                                    text: qsTr("Custom") + " (" + StreamingPreferences.width + "x"
                                          + StreamingPreferences.height + ")",
                                    video_width: "" + StreamingPreferences.width,
                                    video_height: "" + StreamingPreferences.height,
                                    is_custom: true
                                })
                                selected = resolutionListModel.count - 1
                            }
                            currentIndex = selected
                            recalculateWidth()
                            lastIndexValue = selected
                        }

                        // Stores the selected size when it differs from the stored one.
                        function applySelection() {
                            const entry = resolutionListModel.get(currentIndex)
                            const w = parseInt(entry.video_width, 10)
                            const h = parseInt(entry.video_height, 10)
                            if (w !== StreamingPreferences.width || h !== StreamingPreferences.height) {
                                StreamingPreferences.width = w
                                StreamingPreferences.height = h
                                if (StreamingPreferences.autoAdjustBitrate)
                                    slider.moveTo(StreamingPreferences.getDefaultBitrate(w, h, StreamingPreferences.fps,
                                                                                       StreamingPreferences.enableYUV444))
                            }
                            lastIndexValue = currentIndex
                        }

                        Component.onCompleted: build()
                        onActivated: {
                            if (resolutionListModel.get(currentIndex).is_custom)
                                customResolutionDialog.open()
                            else
                                applySelection()
                        }
                    }

                    AutoResizingComboBox {
                        id: fpsComboBox
                        objectName: "fpsComboBox"

                        property int lastIndexValue: -1

                        maximumWidth: resolutionRow.width / 2
                        textRole: "text"
                        model: ListModel {
                            id: fpsListModel
                        }

                        // Inserts a rate after the last smaller one (a custom entry at the end) unless the
                        // rate, or for a custom entry any custom entry, is there; returns the index or -1.
                        function addRefreshRateOrdered(rate, text, custom) {
                            let insertAt = 0
                            for (let i = 0; i < fpsListModel.count; i++) {
                                const entry = fpsListModel.get(i)
                                const value = parseInt(entry.video_fps, 10)
                                if (value === rate || (custom && entry.is_custom))
                                    return -1
                                if (value < rate)
                                    insertAt = i + 1
                            }
                            if (custom)
                                insertAt = fpsListModel.count
                            fpsListModel.insert(insertAt, { text: text, video_fps: rate > 0 ? "" + rate : "",
                                                            is_custom: custom })
                            return insertAt
                        }

                        function reinitialize() {
                            if (fpsListModel.count === 0) {
                                fpsListModel.append({ text: qsTr("%1 FPS").arg(30), video_fps: "30", is_custom: false })
                                fpsListModel.append({ text: qsTr("%1 FPS").arg(60), video_fps: "60", is_custom: false })
                            }
                            for (let display = 0; ; display++) {
                                const rate = SystemProperties.getRefreshRate(display)
                                if (rate === 0)
                                    break
                                addRefreshRateOrdered(rate, qsTr("%1 FPS").arg(rate), false)
                            }
                            let selected = -1
                            for (let i = 0; i < fpsListModel.count; i++) {
                                if (parseInt(fpsListModel.get(i).video_fps, 10) === StreamingPreferences.fps) {
                                    selected = i
                                    break
                                }
                            }
                            if (selected >= 0) {
                                addRefreshRateOrdered(0, qsTr("Custom"), true)
                            } else {
                                selected = addRefreshRateOrdered(StreamingPreferences.fps,
                                                                 qsTr("Custom (%1 FPS)").arg(StreamingPreferences.fps), true)
                            }
                            if (selected >= 0)
                                currentIndex = selected
                            recalculateWidth()
                            lastIndexValue = currentIndex
                        }

                        // Stores the selected rate when it differs from the stored one.
                        function applySelection() {
                            const rate = parseInt(fpsListModel.get(currentIndex).video_fps, 10)
                            if (rate !== StreamingPreferences.fps) {
                                StreamingPreferences.fps = rate
                                if (StreamingPreferences.autoAdjustBitrate)
                                    slider.moveTo(StreamingPreferences.getDefaultBitrate(
                                        StreamingPreferences.width, StreamingPreferences.height, rate,
                                        StreamingPreferences.enableYUV444))
                            }
                            lastIndexValue = currentIndex
                        }

                        Component.onCompleted: reinitialize()
                        onActivated: {
                            if (fpsListModel.get(currentIndex).is_custom)
                                customFpsDialog.open()
                            else
                                applySelection()
                        }

                        Connections {
                            target: settingsPage
                            function onLanguageChanged() {
                                fpsComboBox.reinitialize()
                            }
                        }
                    }
                }

                Label {
                    id: bitrateTitle
                    objectName: "bitrateTitle"
                    Layout.fillWidth: true
                    text: qsTr("Video bitrate:")
                    font.pointSize: 12
                    wrapMode: Text.Wrap
                }

                Label {
                    id: bitrateDescription
                    Layout.fillWidth: true
                    text: qsTr("Lower the bitrate on slower connections. Raise the bitrate to increase image quality.")
                    font.pointSize: 9
                    wrapMode: Text.Wrap
                }

                Row {
                    id: bitrateRow
                    Layout.fillWidth: true
                    spacing: 5

                    Slider {
                        id: slider
                        objectName: "slider"

                        // Sets the bitrate that other controls computed; the slider stores it clamped to its
                        // range, also when its value does not change.
                        function moveTo(bitrate) {
                            StreamingPreferences.bitrateKbps = bitrate
                            Qt.callLater(storeValue)
                        }

                        function storeValue() {
                            StreamingPreferences.bitrateKbps = value
                        }

                        function valueReaction() {
                            bitrateTitle.text = qsTr("Video bitrate: %1 Mbps").arg(value / 1000)
                            // The store waits for the evaluation of the value's binding to finish: a clamped
                            // value written inside it would re-enter it.
                            Qt.callLater(storeValue)
                        }

                        value: StreamingPreferences.bitrateKbps
                        from: 500
                        to: StreamingPreferences.unlockBitrate ? 500000 : 150000
                        stepSize: 500
                        snapMode: Slider.SnapOnRelease
                        width: Math.min(bitrateDescription.implicitWidth,
                                        bitrateRow.width - (resetBitrateButton.visible ? resetBitrateButton.width + 5 : 0))

                        onValueChanged: valueReaction()
                        onMoved: StreamingPreferences.autoAdjustBitrate = false

                        Connections {
                            target: settingsPage
                            function onLanguageChanged() {
                                slider.valueReaction()
                            }
                        }
                    }

                    Button {
                        id: resetBitrateButton
                        objectName: "resetBitrateButton"

                        readonly property int defaultBitrate: StreamingPreferences.getDefaultBitrate(
                            StreamingPreferences.width, StreamingPreferences.height, StreamingPreferences.fps,
                            StreamingPreferences.enableYUV444)

                        text: qsTr("Use Default (%1 Mbps)").arg(defaultBitrate / 1000)
                        visible: StreamingPreferences.bitrateKbps !== defaultBitrate
                        onClicked: {
                            const bitrate = StreamingPreferences.getDefaultBitrate(
                                StreamingPreferences.width, StreamingPreferences.height, StreamingPreferences.fps,
                                StreamingPreferences.enableYUV444)
                            StreamingPreferences.autoAdjustBitrate = true
                            slider.moveTo(bitrate)
                        }
                    }
                }

                Label {
                    objectName: "windowModeTitle"
                    Layout.fillWidth: true
                    text: qsTr("Display mode")
                    font.pointSize: 12
                    wrapMode: Text.Wrap
                    visible: SystemProperties.hasDesktopEnvironment
                }

                ValueList {
                    id: windowModeComboBox
                    objectName: "windowModeComboBox"

                    // The three modes, the recommended one first with its mark.
                    function entries() {
                        const list = [
                            { text: qsTr("Fullscreen"), val: StreamingPreferences.WM_FULLSCREEN },
                            { text: qsTr("Borderless windowed"), val: StreamingPreferences.WM_FULLSCREEN_DESKTOP },
                            { text: qsTr("Windowed"), val: StreamingPreferences.WM_WINDOWED }
                        ]
                        const recommended = list.findIndex(function (entry) {
                            return entry.val === StreamingPreferences.recommendedFullScreenMode
                        })
                        if (recommended >= 0) {
                            const entry = list.splice(recommended, 1)[0]
                            entry.text += " " + qsTr("(Recommended)")
                            list.unshift(entry)
                        }
                        return list
                    }

                    function rebuild() {
                        if (!shown)
                            return
                        model = entries()
                        selectStored()
                    }

                    preference: "windowMode"
                    shown: SystemProperties.hasDesktopEnvironment
                    enabled: !SystemProperties.rendererAlwaysFullScreen
                    model: entries()
                    hoverEnabled: true
                    ToolTip.delay: 1000
                    ToolTip.timeout: 5000
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Fullscreen generally provides the best performance, but borderless windowed may work better with features like macOS Spaces, Alt+Tab, screenshot tools, on-screen overlays, etc.")

                    Connections {
                        target: settingsPage
                        function onLanguageChanged() {
                            windowModeComboBox.rebuild()
                        }
                    }
                }

                Row {
                    spacing: 5

                    PreferenceCheckBox {
                        id: vsyncCheck
                        objectName: "vsyncCheck"
                        preference: "enableVsync"
                        text: qsTr("V-Sync")
                        ToolTip.text: qsTr("Disabling V-Sync allows sub-frame rendering latency, but it can display visible tearing")
                    }

                    PreferenceCheckBox {
                        id: framePacingCheck
                        objectName: "framePacingCheck"
                        preference: "framePacing"
                        text: qsTr("Frame pacing")
                        enabled: StreamingPreferences.enableVsync
                        checked: StreamingPreferences.enableVsync && StreamingPreferences.framePacing
                        ToolTip.text: qsTr("Frame pacing reduces micro-stutter by delaying frames that come in too early")
                    }
                }

                PreferenceCheckBox {
                    id: enableHdr
                    objectName: "enableHdr"
                    Layout.fillWidth: true
                    preference: "enableHdr"
                    text: qsTr("Enable HDR")
                    enabled: SystemProperties.supportsHdr
                    checked: enabled && StreamingPreferences.enableHdr
                    ToolTip.text: enabled
                                  ? qsTr("The stream will be HDR-capable, but some games may require an HDR monitor on your host PC to enable HDR mode.")
                                  : qsTr("HDR streaming is not supported on this PC.")
                }
            }
        }

        SettingsGroup {
            id: audioSettingsGroupBox
            heading: qsTr("Audio Settings")

            ColumnLayout {
                anchors.fill: parent
                spacing: 5

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Audio configuration")
                    font.pointSize: 12
                    wrapMode: Text.Wrap
                }

                ValueList {
                    id: audioComboBox
                    objectName: "audioComboBox"
                    preference: "audioConfig"
                    model: [
                        { text: qsTr("Stereo"), val: StreamingPreferences.AC_STEREO },
                        { text: qsTr("5.1 surround sound"), val: StreamingPreferences.AC_51_SURROUND },
                        { text: qsTr("7.1 surround sound"), val: StreamingPreferences.AC_71_SURROUND }
                    ]
                }

                PreferenceCheckBox {
                    id: audioPcCheck
                    objectName: "audioPcCheck"
                    Layout.fillWidth: true
                    preference: "playAudioOnHost"
                    inverted: true
                    text: qsTr("Mute host PC speakers while streaming")
                    ToolTip.text: qsTr("You must restart any game currently in progress for this setting to take effect")
                }

                PreferenceCheckBox {
                    id: muteOnFocusLossCheck
                    objectName: "muteOnFocusLossCheck"
                    Layout.fillWidth: true
                    preference: "muteOnFocusLoss"
                    visible: SystemProperties.hasDesktopEnvironment
                    text: qsTr("Mute audio stream when Tidewatch is not the active window")
                    ToolTip.text: qsTr("Mutes Tidewatch's audio when you Alt+Tab out of the stream or click on a different window.")
                }
            }
        }

        SettingsGroup {
            id: hostSettingsGroupBox
            heading: qsTr("Host Settings")

            ColumnLayout {
                anchors.fill: parent
                spacing: 5

                PreferenceCheckBox {
                    id: optimizeGameSettingsCheck
                    objectName: "optimizeGameSettingsCheck"
                    Layout.fillWidth: true
                    preference: "gameOptimizations"
                    text: qsTr("Optimize game settings for streaming")
                }

                PreferenceCheckBox {
                    id: quitAppAfter
                    objectName: "quitAppAfter"
                    Layout.fillWidth: true
                    preference: "quitAppAfter"
                    text: qsTr("Quit app on host PC after ending stream")
                    ToolTip.text: qsTr("This will close the app or game you are streaming when you end your stream. You will lose any unsaved progress!")
                }
            }
        }

        SettingsGroup {
            id: uiSettingsGroupBox
            heading: qsTr("UI Settings")

            ColumnLayout {
                anchors.fill: parent
                spacing: 5

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Language")
                    font.pointSize: 12
                    wrapMode: Text.Wrap
                }

                // Each language stands in its own name. A choice other than the stored language switches
                // the translation at once, and the next step back leaves no page of the old language.
                ValueList {
                    id: languageComboBox
                    objectName: "languageComboBox"
                    preference: "language"
                    storesItself: true
                    model: [
                        { text: qsTr("Automatic"), val: StreamingPreferences.LANG_AUTO },
                        { text: "Deutsch", val: StreamingPreferences.LANG_DE },
                        { text: "English", val: StreamingPreferences.LANG_EN },
                        { text: "Français", val: StreamingPreferences.LANG_FR },
                        { text: "简体中文", val: StreamingPreferences.LANG_ZH_CN },
                        { text: "Norwegian Bokmål", val: StreamingPreferences.LANG_NB_NO },
                        { text: "русский", val: StreamingPreferences.LANG_RU },
                        { text: "Español", val: StreamingPreferences.LANG_ES },
                        { text: "日本語", val: StreamingPreferences.LANG_JA },
                        { text: "Tiếng Việt", val: StreamingPreferences.LANG_VI },
                        { text: "ภาษาไทย", val: StreamingPreferences.LANG_TH },
                        { text: "한국어", val: StreamingPreferences.LANG_KO },
                        { text: "Magyar", val: StreamingPreferences.LANG_HU },
                        { text: "Nederlands", val: StreamingPreferences.LANG_NL },
                        { text: "Svenska", val: StreamingPreferences.LANG_SV },
                        { text: "Türkçe", val: StreamingPreferences.LANG_TR },
                        { text: "繁體中文", val: StreamingPreferences.LANG_ZH_TW },
                        { text: "Português", val: StreamingPreferences.LANG_PT },
                        { text: "Português do Brasil", val: StreamingPreferences.LANG_PT_BR },
                        { text: "Ελληνικά", val: StreamingPreferences.LANG_EL },
                        { text: "Italiano", val: StreamingPreferences.LANG_IT },
                        { text: "Język polski", val: StreamingPreferences.LANG_PL },
                        { text: "Čeština", val: StreamingPreferences.LANG_CS },
                        { text: "Български", val: StreamingPreferences.LANG_BG },
                        { text: "தமிழ்", val: StreamingPreferences.LANG_TA }
                    ]
                    onActivated: {
                        const chosen = model[currentIndex].val
                        if (chosen === StreamingPreferences.language)
                            return
                        StreamingPreferences.language = chosen
                        StreamingPreferences.retranslate()
                        window.clearOnBack = true
                        settingsPage.languageChanged()
                    }
                }

                Label {
                    objectName: "uiDisplayModeTitle"
                    Layout.fillWidth: true
                    text: qsTr("GUI display mode")
                    font.pointSize: 12
                    wrapMode: Text.Wrap
                    visible: SystemProperties.hasDesktopEnvironment
                }

                ValueList {
                    id: uiDisplayModeComboBox
                    objectName: "uiDisplayModeComboBox"
                    preference: "uiDisplayMode"
                    shown: SystemProperties.hasDesktopEnvironment
                    model: [
                        { text: qsTr("Windowed"), val: StreamingPreferences.UI_WINDOWED },
                        { text: qsTr("Maximized"), val: StreamingPreferences.UI_MAXIMIZED },
                        { text: qsTr("Fullscreen"), val: StreamingPreferences.UI_FULLSCREEN }
                    ]
                }

                PreferenceCheckBox {
                    id: connectionWarningsCheck
                    objectName: "connectionWarningsCheck"
                    Layout.fillWidth: true
                    preference: "connectionWarnings"
                    text: qsTr("Show connection quality warnings")
                }

                PreferenceCheckBox {
                    id: configurationWarningsCheck
                    objectName: "configurationWarningsCheck"
                    Layout.fillWidth: true
                    preference: "configurationWarnings"
                    text: qsTr("Show configuration warnings")
                }

                PreferenceCheckBox {
                    id: discordPresenceCheck
                    objectName: "discordPresenceCheck"
                    Layout.fillWidth: true
                    preference: "richPresence"
                    visible: SystemProperties.hasDiscordIntegration
                    text: qsTr("Discord Rich Presence integration")
                    ToolTip.text: qsTr("Updates your Discord status to display the name of the game you're streaming.")
                }

                PreferenceCheckBox {
                    id: keepAwakeCheck
                    objectName: "keepAwakeCheck"
                    Layout.fillWidth: true
                    preference: "keepAwake"
                    text: qsTr("Keep the display awake while streaming")
                    ToolTip.text: qsTr("Prevents the screensaver from starting or the display from going to sleep while streaming.")
                }
            }
        }
    }

    Column {
        id: settingsColumn2
        objectName: "settingsColumn2"
        x: settingsPage.width / 2
        width: settingsPage.width / 2
        padding: 10
        rightPadding: 20
        spacing: 15

        SettingsGroup {
            id: inputSettingsGroupBox
            heading: qsTr("Input Settings")

            ColumnLayout {
                anchors.fill: parent
                spacing: 5

                PreferenceCheckBox {
                    id: absoluteMouseCheck
                    objectName: "absoluteMouseCheck"
                    Layout.fillWidth: true
                    preference: "absoluteMouseMode"
                    text: qsTr("Optimize mouse for remote desktop instead of games")
                    ToolTip.timeout: 10000
                    ToolTip.text: qsTr("This enables seamless mouse control without capturing the client's mouse cursor. It is ideal for remote desktop usage but will not work in most games.") + " "
                                  + qsTr("You can toggle this while streaming using Ctrl+Alt+Shift+M.") + "\n\n"
                                  + qsTr("NOTE: Due to a bug in GeForce Experience, this option may not work properly if your host PC has multiple monitors.")
                }

                Row {
                    spacing: 5
                    Layout.fillWidth: true

                    // Shows whether shortcuts are captured; the mode list beside it stores the mode.
                    OptionCheckBox {
                        id: captureSysKeysCheck
                        objectName: "captureSysKeysCheck"
                        text: qsTr("Capture system keyboard shortcuts")
                        enabled: SystemProperties.hasDesktopEnvironment
                        checked: StreamingPreferences.captureSysKeysMode !== StreamingPreferences.CSK_OFF
                                 || !SystemProperties.hasDesktopEnvironment
                        ToolTip.timeout: 10000
                        ToolTip.text: qsTr("This enables the capture of system-wide keyboard shortcuts like Alt+Tab that would normally be handled by the client OS while streaming.") + "\n\n"
                                      + qsTr("NOTE: Certain keyboard shortcuts like Ctrl+Alt+Del on Windows cannot be intercepted by any application, including Tidewatch.")
                    }

                    AutoResizingComboBox {
                        id: captureSysKeysModeComboBox
                        objectName: "captureSysKeysModeComboBox"

                        // The entry last selected, kept while the list is disabled and across a new
                        // model (its entries re-translated), which would select the first entry.
                        property int chosenIndex: 0

                        // Off while the list is disabled, else the list's entry.
                        function updatePref() {
                            StreamingPreferences.captureSysKeysMode = enabled ? model[currentIndex].val
                                                                              : StreamingPreferences.CSK_OFF
                        }

                        enabled: captureSysKeysCheck.checked && captureSysKeysCheck.enabled
                        textRole: "text"
                        model: [
                            { text: qsTr("in fullscreen"), val: StreamingPreferences.CSK_FULLSCREEN },
                            { text: qsTr("always"), val: StreamingPreferences.CSK_ALWAYS }
                        ]
                        Component.onCompleted: {
                            currentIndex = 0
                            for (let i = 0; i < model.length; i++) {
                                if (model[i].val === StreamingPreferences.captureSysKeysMode) {
                                    currentIndex = i
                                    break
                                }
                            }
                            activated(currentIndex)
                        }
                        onActivated: {
                            chosenIndex = currentIndex
                            updatePref()
                        }
                        onModelChanged: currentIndex = chosenIndex
                        onEnabledChanged: updatePref()
                    }
                }

                PreferenceCheckBox {
                    id: absoluteTouchCheck
                    objectName: "absoluteTouchCheck"
                    Layout.fillWidth: true
                    preference: "absoluteTouchMode"
                    inverted: true
                    text: qsTr("Use touchscreen as a virtual trackpad")
                    ToolTip.text: qsTr("When checked, the touchscreen acts like a trackpad. When unchecked, the touchscreen will directly control the mouse pointer.")
                }

                PreferenceCheckBox {
                    id: swapMouseButtonsCheck
                    objectName: "swapMouseButtonsCheck"
                    Layout.fillWidth: true
                    preference: "swapMouseButtons"
                    text: qsTr("Swap left and right mouse buttons")
                }

                PreferenceCheckBox {
                    id: reverseScrollButtonsCheck
                    objectName: "reverseScrollButtonsCheck"
                    Layout.fillWidth: true
                    preference: "reverseScrollDirection"
                    text: qsTr("Reverse mouse scrolling direction")
                }
            }
        }

        SettingsGroup {
            id: gamepadSettingsGroupBox
            heading: qsTr("Gamepad Settings")

            ColumnLayout {
                anchors.fill: parent
                spacing: 5

                PreferenceCheckBox {
                    id: swapFaceButtonsCheck
                    objectName: "swapFaceButtonsCheck"
                    Layout.fillWidth: true
                    preference: "swapFaceButtons"
                    text: qsTr("Swap A/B and X/Y gamepad buttons")
                    ToolTip.text: qsTr("This switches gamepads into a Nintendo-style button layout")
                }

                PreferenceCheckBox {
                    id: singleControllerCheck
                    objectName: "singleControllerCheck"
                    Layout.fillWidth: true
                    preference: "multiController"
                    inverted: true
                    text: qsTr("Force gamepad #1 always connected")
                    ToolTip.text: qsTr("Forces a single gamepad to always stay connected to the host, even if no gamepads are actually connected to this PC.") + " "
                                  + qsTr("Only enable this option when streaming a game that doesn't support gamepads being connected after startup.")
                }

                PreferenceCheckBox {
                    id: gamepadMouseCheck
                    objectName: "gamepadMouseCheck"
                    Layout.fillWidth: true
                    preference: "gamepadMouse"
                    text: qsTr("Enable mouse control with gamepads by holding the 'Start' button")
                }

                PreferenceCheckBox {
                    id: backgroundGamepadCheck
                    objectName: "backgroundGamepadCheck"
                    Layout.fillWidth: true
                    preference: "backgroundGamepad"
                    visible: SystemProperties.hasDesktopEnvironment
                    text: qsTr("Process gamepad input when Tidewatch is in the background")
                    ToolTip.text: qsTr("Allows Tidewatch to capture gamepad inputs even if it's not the current window in focus")
                }
            }
        }

        SettingsGroup {
            id: advancedSettingsGroupBox
            heading: qsTr("Advanced Settings")

            ColumnLayout {
                anchors.fill: parent
                spacing: 5

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Video decoder")
                    font.pointSize: 12
                    wrapMode: Text.Wrap
                }

                ValueList {
                    id: decoderComboBox
                    objectName: "decoderComboBox"
                    preference: "videoDecoderSelection"
                    model: [
                        { text: qsTr("Automatic (Recommended)"), val: StreamingPreferences.VDS_AUTO },
                        { text: qsTr("Force software decoding"), val: StreamingPreferences.VDS_FORCE_SOFTWARE },
                        { text: qsTr("Force hardware decoding"), val: StreamingPreferences.VDS_FORCE_HARDWARE }
                    ]
                }

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Video codec")
                    font.pointSize: 12
                    wrapMode: Text.Wrap
                }

                ValueList {
                    id: codecComboBox
                    objectName: "codecComboBox"
                    preference: "videoCodecConfig"
                    model: [
                        { text: qsTr("Automatic (Recommended)"), val: StreamingPreferences.VCC_AUTO },
                        { text: qsTr("H.264"), val: StreamingPreferences.VCC_FORCE_H264 },
                        { text: qsTr("HEVC (H.265)"), val: StreamingPreferences.VCC_FORCE_HEVC },
                        { text: qsTr("AV1"), val: StreamingPreferences.VCC_FORCE_AV1 }
                    ]
                }

                Label {
                    objectName: "rendererTitle"
                    Layout.fillWidth: true
                    text: qsTr("Renderer")
                    font.pointSize: 12
                    wrapMode: Text.Wrap
                    visible: SystemProperties.isDarwin
                }

                // Hidden where there is no choice, but it still selects and stores the stored renderer.
                ValueList {
                    id: rendererComboBox
                    objectName: "rendererComboBox"
                    preference: "rendererSelection"
                    visible: SystemProperties.isDarwin
                    model: [
                        { text: qsTr("Automatic (Recommended)"), val: StreamingPreferences.RS_AUTO },
                        { text: "Vulkan", val: StreamingPreferences.RS_VULKAN },
                        { text: "Metal", val: StreamingPreferences.RS_METAL },
                        { text: "AVSampleBufferDisplayLayer", val: StreamingPreferences.RS_AVSBDL }
                    ]
                }

                // A changed choice moves the bitrate to the new default while the bitrate follows it.
                OptionCheckBox {
                    id: enableYUV444
                    objectName: "enableYUV444"
                    Layout.fillWidth: true
                    text: qsTr("Enable YUV 4:4:4")
                    checked: StreamingPreferences.enableYUV444
                    onCheckedChanged: Qt.callLater(storeYuv444)
                    ToolTip.text: qsTr("Good for streaming desktop and text-heavy games, but not recommended for fast-paced games.")

                    function storeYuv444() {
                        if (checked === StreamingPreferences.enableYUV444)
                            return
                        StreamingPreferences.enableYUV444 = checked
                        if (StreamingPreferences.autoAdjustBitrate)
                            slider.moveTo(StreamingPreferences.getDefaultBitrate(
                                StreamingPreferences.width, StreamingPreferences.height, StreamingPreferences.fps,
                                checked))
                    }
                }

                // The slider's range follows the choice, and the bitrate is clamped into it.
                OptionCheckBox {
                    id: unlockBitrate
                    objectName: "unlockBitrate"
                    Layout.fillWidth: true
                    text: qsTr("Unlock bitrate limit (Experimental)")
                    checked: StreamingPreferences.unlockBitrate
                    onCheckedChanged: Qt.callLater(storeUnlock)
                    ToolTip.text: qsTr("This unlocks extremely high video bitrates for use with Sunshine hosts. It should only be used when streaming over an Ethernet LAN connection.")

                    function storeUnlock() {
                        StreamingPreferences.unlockBitrate = checked
                        slider.moveTo(Math.min(StreamingPreferences.bitrateKbps, slider.to))
                    }
                }

                // A changed choice restarts the polling of hosts while the window polls.
                OptionCheckBox {
                    id: enableMdns
                    objectName: "enableMdns"
                    Layout.fillWidth: true
                    text: qsTr("Automatically find PCs on the local network (Recommended)")
                    checked: StreamingPreferences.enableMdns
                    onCheckedChanged: Qt.callLater(storeMdns)

                    function storeMdns() {
                        if (checked === StreamingPreferences.enableMdns)
                            return
                        StreamingPreferences.enableMdns = checked
                        if (window.pollingActive) {
                            ComputerManager.stopPollingAsync()
                            ComputerManager.startPolling()
                        }
                    }
                }

                PreferenceCheckBox {
                    id: detectNetworkBlocking
                    objectName: "detectNetworkBlocking"
                    Layout.fillWidth: true
                    preference: "detectNetworkBlocking"
                    text: qsTr("Automatically detect blocked connections (Recommended)")
                }

                PreferenceCheckBox {
                    id: showPerformanceOverlay
                    objectName: "showPerformanceOverlay"
                    Layout.fillWidth: true
                    preference: "showPerformanceOverlay"
                    text: qsTr("Show performance stats while streaming")
                    ToolTip.text: qsTr("Display real-time stream performance information while streaming.") + "\n\n"
                                  + qsTr("You can toggle it at any time while streaming using Ctrl+Alt+Shift+S or Select+L1+R1+X.") + "\n\n"
                                  + qsTr("The performance overlay is not supported on Steam Link or Raspberry Pi.")
                }
            }
        }
    }

    // The field test of the custom dialogs: text the validator accepts as complete and that holds digits
    // only (the validator also takes the locale's group separators, which parseInt would stop at), or
    // an empty field with a placeholder.
    function customFieldValid(field) {
        if (field.text.length > 0)
            return field.acceptableInput && /^[0-9]+$/.test(field.text)
        return field.placeholderText.length > 0
    }

    NavigableDialog {
        id: customResolutionDialog
        objectName: "customResolutionDialog"
        standardButtons: Dialog.Ok | Dialog.Cancel

        function isInputValid() {
            return settingsPage.customFieldValid(widthField) && settingsPage.customFieldValid(heightField)
        }

        function updateOk() {
            const ok = standardButton(Dialog.Ok)
            if (ok)
                ok.enabled = isInputValid()
        }

        onAboutToShow: {
            const entry = resolutionListModel.get(resolutionComboBox.currentIndex)
            widthField.placeholderText = entry.video_width
            heightField.placeholderText = entry.video_height
            updateOk()
        }
        onOpened: widthField.forceActiveFocus()
        onAccepted: {
            if (!isInputValid()) {
                reject()
                return
            }
            const w = widthField.text.length > 0 ? widthField.text : widthField.placeholderText
            const h = heightField.text.length > 0 ? heightField.text : heightField.placeholderText
            const index = resolutionListModel.count - 1
            resolutionListModel.set(index, { video_width: w, video_height: h, text: "Custom (" + w + "x" + h + ")" })
            resolutionComboBox.currentIndex = index
            resolutionComboBox.applySelection()
            resolutionComboBox.recalculateWidth()
        }
        onRejected: resolutionComboBox.currentIndex = resolutionComboBox.lastIndexValue
        onClosed: {
            widthField.clear()
            heightField.clear()
        }

        ColumnLayout {
            Label {
                Layout.maximumWidth: 300
                wrapMode: Text.Wrap
                text: qsTr("Custom resolutions are not officially supported by GeForce Experience, so it will not set your host display resolution. You will need to set it manually while in game.") + "\n\n"
                      + qsTr("Resolutions that are not supported by your client or host PC may cause streaming errors.") + "\n"
            }

            Label {
                text: qsTr("Enter a custom resolution:")
                font.bold: true
            }

            RowLayout {
                TextField {
                    id: widthField
                    objectName: "widthField"
                    maximumLength: 5
                    inputMethodHints: Qt.ImhDigitsOnly
                    validator: IntValidator {
                        bottom: 256
                        top: 8192
                    }
                    onTextChanged: customResolutionDialog.updateOk()
                    Keys.onReturnPressed: customResolutionDialog.accept()
                    Keys.onEnterPressed: customResolutionDialog.accept()
                }

                Label {
                    text: "x"
                    font.bold: true
                }

                TextField {
                    id: heightField
                    objectName: "heightField"
                    maximumLength: 5
                    inputMethodHints: Qt.ImhDigitsOnly
                    validator: IntValidator {
                        bottom: 256
                        top: 8192
                    }
                    onTextChanged: customResolutionDialog.updateOk()
                    Keys.onReturnPressed: customResolutionDialog.accept()
                    Keys.onEnterPressed: customResolutionDialog.accept()
                }
            }
        }
    }

    NavigableDialog {
        id: customFpsDialog
        objectName: "customFpsDialog"
        standardButtons: Dialog.Ok | Dialog.Cancel

        function isInputValid() {
            return settingsPage.customFieldValid(fpsField)
        }

        function updateOk() {
            const ok = standardButton(Dialog.Ok)
            if (ok)
                ok.enabled = isInputValid()
        }

        onAboutToShow: {
            fpsField.placeholderText = fpsListModel.get(fpsComboBox.currentIndex).video_fps
            updateOk()
        }
        onOpened: fpsField.forceActiveFocus()
        onAccepted: {
            if (!isInputValid()) {
                reject()
                return
            }
            const rate = fpsField.text.length > 0 ? fpsField.text : fpsField.placeholderText
            let index = -1
            for (let i = 0; i < fpsListModel.count; i++) {
                if (fpsListModel.get(i).is_custom)
                    index = i
            }
            fpsListModel.set(index, { video_fps: rate, text: qsTr("Custom (%1 FPS)").arg(rate) })
            fpsComboBox.currentIndex = index
            fpsComboBox.applySelection()
            fpsComboBox.recalculateWidth()
        }
        onRejected: fpsComboBox.currentIndex = fpsComboBox.lastIndexValue
        onClosed: fpsField.clear()

        ColumnLayout {
            Label {
                text: qsTr("Enter a custom frame rate:")
                font.bold: true
            }

            TextField {
                id: fpsField
                objectName: "fpsField"
                maximumLength: 4
                inputMethodHints: Qt.ImhDigitsOnly
                validator: IntValidator {
                    bottom: 10
                    top: 9999
                }
                onTextChanged: customFpsDialog.updateOk()
                Keys.onReturnPressed: customFpsDialog.accept()
                Keys.onEnterPressed: customFpsDialog.accept()
            }
        }
    }
}
