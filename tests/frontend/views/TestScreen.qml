// A test screen's view: its title from the state, and a tap reported with an argument.
import QtQuick

Rectangle {
    id: view

    property var state: ({})
    property var screenId

    color: "#101010"

    Text {
        objectName: "title"
        anchors.centerIn: parent
        text: view.state.title || ""
        color: "white"
        font.pixelSize: 24
    }
    MouseArea {
        anchors.fill: parent
        onClicked: screenModel.gesture(view.screenId, "tap", { count: 2, ratio: 0.5, name: "x", offset: -3 })
    }
}
