// The share sheet: a preview of the picture and what the desktop can do with it. Save As asks for a
// file with the platform's dialog and hands the choice back to the screen.
import QtQuick
import QtQuick.Dialogs
import Lumora.Renderer

Item {
    id: root

    property var state
    property var screenId
    readonly property real bottomInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.bottom : 0

    Rectangle {
        anchors.fill: parent
        color: Theme.color.background
        opacity: 0.6
        Tappable { Accessible.name: root.state.cancelTitle || ""; onTapped: screen.gesture("cancel", {}) }
    }

    FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        fileMode: FileDialog.SaveFile
        nameFilters: ["JPEG (*.jpg *.jpeg)"]
        defaultSuffix: "jpg"
        onAccepted: screen.gesture("activity", { name: "saveAs", target: selectedFile.toString() })
    }

    Rectangle {
        id: sheet
        objectName: "activitySheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.height + 32 + root.bottomInset
        radius: Theme.radius.sheet
        color: Theme.color.surface
        MouseArea { anchors.fill: parent }  // taps on the sheet stay on it

        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10
            Image {
                objectName: "preview"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 120
                height: 120
                fillMode: Image.PreserveAspectFit
                source: root.state.preview
                sourceSize: Qt.size(240, 240)
                cache: false
            }
            Repeater {
                model: root.state.activities || []
                delegate: Rectangle {
                    required property var modelData
                    objectName: "activity-" + modelData.name
                    width: column.width
                    height: 48
                    radius: Theme.radius.control
                    color: tap.pressed ? Theme.color.controlPressed : Theme.color.control
                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData.title
                        color: Theme.color.text
                        font.pixelSize: Theme.fontSize.body
                    }
                    Tappable {
                        Accessible.name: parent.modelData.title || ""
                        id: tap
                        onTapped: {
                            if (parent.modelData.name === "saveAs") {
                                if (root.state.saveFolder) {
                                    const folder = Qt.resolvedUrl("file://" + root.state.saveFolder)
                                    saveDialog.currentFolder = folder
                                    saveDialog.selectedFile = folder + "/" + root.state.saveName
                                }
                                saveDialog.open()
                                // A dialog that could not be made (its modules missing, say) stays
                                // hidden: tell the user rather than wait for a choice that never comes.
                                if (!saveDialog.visible)
                                    screen.gesture("saveAsUnavailable", {})
                            }
                            else
                                screen.gesture("activity", { name: parent.modelData.name })
                        }
                    }
                }
            }
            Rectangle {
                objectName: "activityCancel"
                width: column.width
                height: 48
                radius: Theme.radius.control
                color: "transparent"
                border.color: Theme.color.separator
                Text {
                    anchors.centerIn: parent
                    text: root.state.cancelTitle
                    color: Theme.color.secondaryText
                    font.pixelSize: Theme.fontSize.body
                }
                Tappable { Accessible.name: root.state.cancelTitle || ""; onTapped: screen.gesture("cancel", {}) }
            }
        }
    }
}
