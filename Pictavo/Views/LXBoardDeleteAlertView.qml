// The Board's delete confirmation: a black backdrop at 70 % over the whole screen and a centred
// panel with the title, the warning and the Delete and Cancel buttons.
import QtQuick
import Lumora.Renderer

Item {
    id: root

    // {"backdropOpacity", "title", "message", "lineHeightMultiple", "deleteTitle", "cancelTitle"}
    property var state

    Rectangle {
        anchors.fill: parent
        color: Theme.color.background
        opacity: root.state.backdropOpacity
    }
    // Touches on the backdrop go nowhere.
    MouseArea {
        anchors.fill: parent
    }

    Rectangle {
        id: panel
        objectName: "deletePanel"
        anchors.centerIn: parent
        width: root.width - 64
        height: content.height + 48
        radius: Theme.radius.sheet
        color: Theme.color.surface

        Column {
            id: content
            y: 24
            x: 20
            width: parent.width - 40
            spacing: Theme.spacing.large

            Text {
                objectName: "deleteTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.state.title
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.emphasis
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "deleteMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                lineHeightMode: Text.ProportionalHeight
                lineHeight: root.state.lineHeightMultiple
                text: root.state.message
                color: Theme.color.secondaryText
                font.pixelSize: Theme.fontSize.subheadline
            }
            Item { width: 1; height: 4 }
            Row {
                width: parent.width
                spacing: Theme.spacing.medium
                Rectangle {
                    objectName: "cancelButton"
                    width: (parent.width - parent.spacing) / 2
                    height: 44
                    radius: Theme.radius.pill
                    color: cancelTap.pressed ? Theme.color.dialogControlPressed : Theme.color.dialogControl
                    Text {
                        anchors.centerIn: parent
                        text: root.state.cancelTitle
                        color: Theme.color.text
                        font.pixelSize: Theme.fontSize.body
                        font.weight: Font.Medium
                    }
                    Tappable {
                        Accessible.name: root.state.cancelTitle || ""
                        id: cancelTap
                        onTapped: screen.gesture("cancel", {})
                    }
                }
                Rectangle {
                    objectName: "deleteButton"
                    width: (parent.width - parent.spacing) / 2
                    height: 44
                    radius: Theme.radius.pill
                    color: deleteTap.pressed ? Theme.color.destructivePressed : Theme.color.destructive
                    Text {
                        anchors.centerIn: parent
                        text: root.state.deleteTitle
                        color: Theme.color.text
                        font.pixelSize: Theme.fontSize.body
                        font.weight: Font.DemiBold
                    }
                    Tappable {
                        Accessible.name: root.state.deleteTitle || ""
                        id: deleteTap
                        onTapped: screen.gesture("delete", {})
                    }
                }
            }
        }
    }
}
