// Stands in for a view the application does not have yet: its name on the black background.
import QtQuick

Rectangle {
    property var state: ({})
    property var screenId
    property string viewName

    color: "black"

    Text {
        anchors.centerIn: parent
        text: parent.viewName
        color: "#A1A1A1"
        font.pixelSize: 17
    }
}
