// The file browser: the current folder's sub-folders and image files; a folder opens, a file is
// picked.
import QtQuick
import Lumora.Renderer

Rectangle {
    id: root

    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0

    color: Theme.color.surface

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        y: root.topInset
        height: 44
        Text {
            objectName: "browserUp"
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacing.large
            anchors.verticalCenter: parent.verticalCenter
            visible: root.state.canGoUp === true
            text: "\u2191"
            color: Theme.color.accent
            font.pixelSize: Theme.fontSize.title3
            Tappable {
                Accessible.name: controlName("upFolder")
                onTapped: screen.gesture("up", {})
            }
        }
        Text {
            anchors.centerIn: parent
            text: root.state.title
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.headline
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "browserCancel"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacing.large
            anchors.verticalCenter: parent.verticalCenter
            text: root.state.cancel
            color: Theme.color.accent
            font.pixelSize: Theme.fontSize.body
            Tappable {
                Accessible.name: root.state.cancel || ""
                onTapped: screen.gesture("cancel", {})
            }
        }
    }
    Text {
        id: folder
        anchors.top: header.bottom
        x: 16
        width: parent.width - 32
        elide: Text.ElideMiddle
        text: root.state.directory
        color: Theme.color.secondaryText
        font.pixelSize: Theme.fontSize.caption
    }
    ListView {
        anchors.top: folder.bottom
        anchors.topMargin: Theme.spacing.small
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: root.state.entries || []
        delegate: Item {
            required property var modelData
            required property int index
            width: ListView.view.width
            height: 48
            Text {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32
                elide: Text.ElideRight
                text: (modelData.isDirectory ? "\u25B8 " : "") + modelData.name
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.callout
            }
            Rectangle {
                x: 16
                width: parent.width - 32
                anchors.bottom: parent.bottom
                height: 0.5
                color: Theme.color.separator
            }
            Tappable {
                Accessible.name: modelData.name || ""
                onTapped: screen.gesture("open", { index: index })
            }
        }
    }
}
