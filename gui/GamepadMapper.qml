// A page type kept among the documents with its title only; nothing opens it.
import QtQuick

Item {
    objectName: qsTr("Gamepad Mapping")
}
