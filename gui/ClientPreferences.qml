// The compact preferences page: the settings most users change, one row each, in Chinese texts. Every
// control shows the stored preference and follows it when it changes elsewhere; a user's change is
// written through setPref and saved at once.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import StreamingPreferences 1.0

ScrollView {
    id: page

    property bool advanced: false
    readonly property var prefs: StreamingPreferences

    // Stores one preference and saves the whole set.
    function setPref(key, value) {
        StreamingPreferences[key] = value
        StreamingPreferences.save()
    }

    readonly property var shortcutPrefixes: ["", "Ctrl+Shift+", "Ctrl+Alt+"]
    readonly property var functionKeys: ["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"]

    // The modifier box's position for a stored shortcut: the rest before a trailing function key.
    function modifierIndex(shortcut) {
        const index = shortcutPrefixes.indexOf(shortcut.replace(/F\d+$/, ""))
        return index < 0 ? 0 : index
    }

    // The key box's position for a stored shortcut: the part after the last "+".
    function functionKeyIndex(shortcut) {
        const index = functionKeys.indexOf(shortcut.substring(shortcut.lastIndexOf("+") + 1))
        return index < 0 ? 0 : index
    }

    // The advanced block's switches, one row per (preference, title) pair.
    readonly property var advancedSwitches: [
        ["enableVsync", "垂直同步"],
        ["framePacing", "帧节奏控制"],
        ["enableHdr", "HDR"],
        ["enableYUV444", "YUV 4:4:4"],
        ["playAudioOnHost", "同时在被控端播放声音"],
        ["muteOnFocusLoss", "后台静音"],
        ["showPerformanceOverlay", "默认显示性能统计"],
        ["enableMdns", "发现局域网电脑"],
        ["reverseScrollDirection", "反向滚动"],
        ["swapMouseButtons", "交换鼠标左右键"],
        ["backgroundGamepad", "后台接收手柄输入"]
    ]

    Theme {
        id: theme
    }

    objectName: "偏好设置"
    clip: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 32

    component Section: Label {
        font.bold: true
        font.pixelSize: 17
        color: theme.text
        Layout.topMargin: 12
        Layout.leftMargin: 3
        Layout.bottomMargin: 4
    }

    component SettingRow: Rectangle {
        id: row

        property string title: ""
        default property alias editors: content.data

        Layout.fillWidth: true
        implicitHeight: Math.max(54, content.implicitHeight + 16)
        radius: 11
        color: theme.surface
        border.color: theme.borderSoft

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            spacing: 8

            Label {
                objectName: "rowTitle"
                text: row.title
                Layout.fillWidth: true
                Layout.minimumWidth: 70
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: row.enabled ? theme.text : theme.textTertiary
            }
        }
    }

    component Option: ComboBox {
        id: option

        Layout.preferredWidth: 208
        implicitHeight: 36
        Accessible.name: parent && parent.parent && parent.parent.title !== undefined ? parent.parent.title : ""
        palette.button: theme.surfaceAlt
        textRole: "text"

        background: Rectangle {
            radius: theme.radiusControl
            color: option.hovered ? theme.surfaceHover : theme.surfaceAlt
            border.color: option.activeFocus ? theme.primary : theme.border
        }

        indicator: Image {
            source: "qrc:/res/chevron.svg"
            sourceSize: Qt.size(16, 16)
            x: option.width - width - 10
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }

    component PreferenceSwitch: Switch {
        id: control

        Accessible.name: parent && parent.parent && parent.parent.title !== undefined ? parent.parent.title : ""

        indicator: Rectangle {
            objectName: "track"
            implicitWidth: 38
            implicitHeight: 21
            x: control.leftPadding
            anchors.verticalCenter: parent.verticalCenter
            radius: 11
            color: control.checked ? theme.action : theme.borderStrong
            border.color: control.activeFocus ? theme.text : theme.border

            Rectangle {
                objectName: "knob"
                width: 15
                height: 15
                radius: 8
                y: 3
                x: control.checked ? 20 : 3
                color: theme.actionText

                Behavior on x {
                    enabled: theme.motion
                    NumberAnimation {
                        duration: 145
                        easing.type: Easing.OutCubic
                    }
                }
            }
        }
    }

    // A choice row's list: shows the entry whose value is stored, stores an entry's value when the
    // user activates it.
    component ChoiceRow: SettingRow {
        id: choiceRow

        property string preference: ""
        property var entries: []
        readonly property alias option: choice

        Option {
            id: choice
            model: choiceRow.entries
            currentIndex: choiceRow.shownIndex()
            onActivated: function (index) {
                page.setPref(choiceRow.preference, choiceRow.entries[index].value)
                currentIndex = Qt.binding(choiceRow.shownIndex)
            }
        }

        function shownIndex() {
            const stored = page.prefs[preference]
            for (let i = 0; i < entries.length; i++) {
                if (entries[i].value === stored)
                    return i
            }
            return -1
        }
    }

    // A switch row: on stores true, off false.
    component SwitchRow: SettingRow {
        id: switchRow

        property string preference: ""
        readonly property alias control: toggle

        PreferenceSwitch {
            id: toggle
            checked: page.prefs[switchRow.preference]
            onToggled: {
                page.setPref(switchRow.preference, checked)
                checked = Qt.binding(function () { return page.prefs[switchRow.preference] })
            }
        }
    }

    ColumnLayout {
        id: column

        x: Math.max(24, (page.availableWidth - width) / 2)
        y: 2
        width: Math.min(760, page.availableWidth - 48)
        spacing: 5

        Section {
            text: "画面与声音"
        }

        Label {
            objectName: "menuNote"
            Layout.fillWidth: true
            Layout.leftMargin: 3
            Layout.bottomMargin: 6
            font.pixelSize: 14
            color: theme.textSecondary
            wrapMode: Text.Wrap
            text: !page.prefs.streamingMenuEnabled ? "开启下方的串流菜单，即可在连接时调整画质和帧率。"
                  : "串流时" + (page.prefs.showMenuTab ? "点左侧悬浮按钮或" : "") + "按 " + page.prefs.menuShortcut
                    + "，可调整分辨率、帧率和码率，查看连接信息。"
        }

        ChoiceRow {
            title: "声道"
            preference: "audioConfig"
            entries: [
                { text: "立体声", value: StreamingPreferences.AC_STEREO },
                { text: "5.1 环绕声", value: StreamingPreferences.AC_51_SURROUND },
                { text: "7.1 环绕声", value: StreamingPreferences.AC_71_SURROUND }
            ]
        }

        ChoiceRow {
            title: "显示模式"
            preference: "windowMode"
            entries: [
                { text: "独占全屏", value: StreamingPreferences.WM_FULLSCREEN },
                { text: "无边框全屏", value: StreamingPreferences.WM_FULLSCREEN_DESKTOP },
                { text: "窗口", value: StreamingPreferences.WM_WINDOWED }
            ]
        }

        Section {
            text: "菜单与输入"
        }

        SwitchRow {
            title: "串流菜单"
            preference: "streamingMenuEnabled"
        }

        SwitchRow {
            title: "显示侧边菜单按钮"
            preference: "showMenuTab"
            enabled: page.prefs.streamingMenuEnabled
        }

        SettingRow {
            id: shortcutRow
            objectName: "shortcutRow"
            title: "菜单快捷键"
            enabled: page.prefs.streamingMenuEnabled

            ComboBox {
                id: modifierBox
                objectName: "modifierBox"
                model: ["无修饰键", "Ctrl + Shift", "Ctrl + Alt"]
                currentIndex: page.modifierIndex(page.prefs.menuShortcut)
                Accessible.name: shortcutRow.title
                onActivated: shortcutRow.storeShortcut()
            }

            ComboBox {
                id: keyBox
                objectName: "keyBox"
                model: page.functionKeys
                currentIndex: page.functionKeyIndex(page.prefs.menuShortcut)
                Accessible.name: shortcutRow.title
                onActivated: shortcutRow.storeShortcut()
            }

            // Composes the shortcut of the two boxes' entries and puts the boxes back on the stored one.
            function storeShortcut() {
                page.setPref("menuShortcut", page.shortcutPrefixes[modifierBox.currentIndex] + keyBox.currentText)
                modifierBox.currentIndex = Qt.binding(function () { return page.modifierIndex(page.prefs.menuShortcut) })
                keyBox.currentIndex = Qt.binding(function () { return page.functionKeyIndex(page.prefs.menuShortcut) })
            }
        }

        ChoiceRow {
            title: "鼠标输入"
            preference: "absoluteMouseMode"
            entries: [
                { text: "桌面 · 绝对坐标", value: true },
                { text: "游戏 · 相对位移", value: false }
            ]
        }

        ChoiceRow {
            title: "Win 键与系统快捷键"
            preference: "captureSysKeysMode"
            entries: [
                { text: "保留在本机", value: StreamingPreferences.CSK_OFF },
                { text: "全屏时发给被控端", value: StreamingPreferences.CSK_FULLSCREEN },
                { text: "串流聚焦时发给被控端", value: StreamingPreferences.CSK_ALWAYS }
            ]
        }

        Label {
            objectName: "pointerNote"
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: theme.textSecondary
            text: "指针锁定时可按 " + page.prefs.menuShortcut + " 打开菜单。画面设置在下次串流时生效。"
        }

        BrandButton {
            objectName: "advancedButton"
            label: page.advanced ? "收起高级选项" : "展开高级选项"
            onClicked: page.advanced = !page.advanced
        }

        ColumnLayout {
            objectName: "advancedBlock"
            Layout.fillWidth: true
            visible: page.advanced
            spacing: 5

            ChoiceRow {
                title: "视频编码"
                preference: "videoCodecConfig"
                entries: [
                    { text: "自动", value: StreamingPreferences.VCC_AUTO },
                    { text: "H.264", value: StreamingPreferences.VCC_FORCE_H264 },
                    { text: "HEVC", value: StreamingPreferences.VCC_FORCE_HEVC },
                    { text: "AV1", value: StreamingPreferences.VCC_FORCE_AV1 }
                ]
            }

            ChoiceRow {
                title: "解码器"
                preference: "videoDecoderSelection"
                entries: [
                    { text: "自动", value: StreamingPreferences.VDS_AUTO },
                    { text: "硬件", value: StreamingPreferences.VDS_FORCE_HARDWARE },
                    { text: "软件", value: StreamingPreferences.VDS_FORCE_SOFTWARE }
                ]
            }

            Repeater {
                model: page.advancedSwitches

                SwitchRow {
                    required property var modelData
                    title: modelData[1]
                    preference: modelData[0]
                }
            }

            BrandButton {
                objectName: "settingsButton"
                label: "其他设备与平台选项"
                onClicked: navigateTo("qrc:/gui/SettingsView.qml", SettingsView)
            }
        }

        Item {
            Layout.preferredHeight: 28
        }
    }
}
