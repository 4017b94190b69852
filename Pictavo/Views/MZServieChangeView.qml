// The debug server switch: one row per server mode, the current one marked. A tap sends "select"
// with the row number; the controller does the rest.
import QtQuick
import Lumora.Renderer

Rectangle {
    id: root

    // The controller's view state: {"rows": [text, ...], "selectedRow": n}.
    property var state

    color: Theme.color.background

    ListView {
        id: list
        anchors.fill: parent
        model: root.state && root.state.rows ? root.state.rows : []
        delegate: Rectangle {
            id: row
            required property int index
            required property string modelData
            readonly property bool marked: !!root.state && root.state.selectedRow === row.index

            width: ListView.view.width
            height: 50
            color: tap.pressed ? Theme.color.cellPressed : Theme.color.cell

            Text {
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacing.large
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.body
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacing.large
                anchors.verticalCenter: parent.verticalCenter
                visible: row.marked
                text: "\u2713"
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.emphasis
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.color.listSeparator
            }
            Tappable {
                Accessible.name: row.modelData || ""
                id: tap
                onTapped: screen.gesture("select", {"row": row.index})
            }
        }
    }
}
