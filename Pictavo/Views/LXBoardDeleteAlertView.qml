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
        color: "black"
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
        radius: 20
        color: "#1C1B20"

        Column {
            id: content
            y: 24
            x: 20
            width: parent.width - 40
            spacing: 16

            Text {
                objectName: "deleteTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.state.title
                color: "white"
                font.pixelSize: 18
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
                color: "#A1A1A1"
                font.pixelSize: 14
            }
            Item { width: 1; height: 4 }
            Row {
                width: parent.width
                spacing: 12
                Rectangle {
                    objectName: "cancelButton"
                    width: (parent.width - parent.spacing) / 2
                    height: 44
                    radius: 22
                    color: cancelTap.pressed ? "#3D3C42" : "#2C2B31"
                    Text {
                        anchors.centerIn: parent
                        text: root.state.cancelTitle
                        color: "white"
                        font.pixelSize: 16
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
                    radius: 22
                    color: deleteTap.pressed ? "#D94A4A" : "#FF5C5C"
                    Text {
                        anchors.centerIn: parent
                        text: root.state.deleteTitle
                        color: "white"
                        font.pixelSize: 16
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
