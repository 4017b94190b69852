// The help center: one row per question (the answer shows below while the row is open) and the
// contact row. A tap sends "select" with the row.
import QtQuick
import Lumora.Renderer
import "../Components"

Rectangle {
    id: root

    // {"title", "rows": list model of {"key", "title", "desc", "open", "type", "icon"}}
    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0

    color: Theme.color.background

    LXMoreNavBar {
        id: navBar
        anchors.left: parent.left
        anchors.right: parent.right
        title: root.state.title
        topInset: root.topInset
        onBack: screen.gesture("back", {})
    }

    ListView {
        id: list
        objectName: "helpCenterList"
        anchors.top: navBar.bottom
        anchors.topMargin: Theme.spacing.small
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        spacing: 10
        model: root.state.rows || null
        delegate: Rectangle {
            id: cell
            required property var row
            required property int index
            objectName: "helpRow-" + cell.row.key
            x: 16
            width: ListView.view.width - 32
            height: content.height + 32
            radius: Theme.radius.dialog
            color: tap.pressed ? Theme.color.cellPressed : Theme.color.cell

            Column {
                id: content
                x: 16
                y: 16
                width: parent.width - 60
                spacing: 10
                Text {
                    width: parent.width
                    text: cell.row.title
                    wrapMode: Text.Wrap
                    color: Theme.color.text
                    font.pixelSize: Theme.fontSize.body
                    font.weight: Font.Medium
                }
                Text {
                    objectName: "helpAnswer"
                    visible: cell.row.open
                    width: parent.width
                    text: cell.row.desc
                    wrapMode: Text.Wrap
                    color: Theme.color.tertiaryText
                    font.pixelSize: Theme.fontSize.subheadline
                    lineHeight: 1.2
                }
            }
            Image {
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacing.large
                y: 16
                width: 20
                height: 20
                source: screenModel.imageUrl(cell.row.icon)
                sourceSize: Qt.size(40, 40)
                rotation: cell.row.open ? 180 : 0
                mirror: cell.LayoutMirroring.enabled
            }
            Tappable {
                Accessible.name: cell.row.title || ""
                id: tap
                onTapped: screen.gesture("select", {"row": cell.index})
            }
        }
    }
}
