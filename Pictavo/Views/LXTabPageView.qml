// A tab page whose content arrives with its own screen's work: the title on the black page.
import QtQuick

Rectangle {
    id: root

    // {"title"}
    property var state: ({})

    color: "black"

    Text {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 20
        anchors.topMargin: 64
        text: root.state.title || ""
        color: "white"
        font.pixelSize: 28
        font.weight: Font.Bold
    }
}
