// The debug server switch: one row per server mode, the current one marked. A tap sends "select"
// with the row number; the controller does the rest.
import QtQuick
import Lumora.Renderer

Rectangle {
    id: root

    // The controller's view state: {"rows": [text, ...], "selectedRow": n}.
    property var state

    color: "black"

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
            color: tap.pressed ? "#2A292E" : "#1A191D"

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData
                color: "white"
                font.pixelSize: 16
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                visible: row.marked
                text: "\u2713"
                color: "white"
                font.pixelSize: 18
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: "#333333"
            }
            Tappable {
                Accessible.name: row.modelData || ""
                id: tap
                onTapped: screen.gesture("select", {"row": row.index})
            }
        }
    }
}
