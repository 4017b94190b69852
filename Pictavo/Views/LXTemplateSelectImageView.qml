// The media-source sheet: a dimmed backdrop and a bottom sheet with the three sources and Cancle. A
// tap outside the rows goes to the screen, which decides whether it closes the sheet.
import QtQuick
import Lumora.Renderer

Item {
    id: root

    property var state
    property var screenId
    readonly property real sheetHeight: state.sheetHeight
    readonly property real radius: state.cornerRadius
    readonly property real bottomInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.bottom : 0

    Rectangle {
        anchors.fill: parent
        color: Theme.color.background
        opacity: root.state.backdropOpacity
    }
    Tappable {
        Accessible.ignored: true
        focusable: false
        onTapped: (x, y) => screen.gesture("tap", { y: y })
    }

    Item {
        id: sheet
        objectName: "sheetView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: root.sheetHeight
        clip: true

        // Only the top corners are rounded: the rectangle reaches below the sheet.
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -root.radius
            radius: root.radius
            color: Theme.color.surface
        }
        Text {
            objectName: "sheetTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 20
            text: root.state.title
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.emphasis
            font.weight: Font.Medium
        }
        Column {
            objectName: "tableView"
            y: 56
            width: parent.width
            Repeater {
                model: root.state.rows || []
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "sheetRow-" + index
                    width: sheet.width
                    height: root.state.rowHeight
                    Row {
                        x: root.state.separatorInset
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 14
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 28
                            height: 28
                            source: row.modelData.icon ? screenModel.imageUrl(row.modelData.icon) : ""
                            sourceSize: Qt.size(56, 56)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.title
                            color: Theme.color.text
                            font.pixelSize: Theme.fontSize.body
                        }
                    }
                    Rectangle {
                        visible: row.index > 0
                        x: root.state.separatorInset
                        width: parent.width - 2 * x
                        height: 0.5
                        color: Theme.color.separator
                    }
                    Tappable {
                        Accessible.name: row.modelData.title || ""
                        onTapped: screen.gesture("select", { row: row.index })
                    }
                }
            }
        }
        Text {
            objectName: "sheetCancel"
            anchors.horizontalCenter: parent.horizontalCenter
            y: root.state.cancelAreaTop + 16
            text: root.state.cancel
            color: Theme.color.secondaryText
            font.pixelSize: Theme.fontSize.body
            Tappable {
                Accessible.name: root.state.cancel || ""
                anchors.margins: -12
                onTapped: (x, y) => screen.gesture("tap", { y: mapToItem(root, x, y).y })
            }
        }
    }
}
