// Stands in for a view the application does not have yet: its name on the black background.
import QtQuick
import Lumora.Renderer

Rectangle {
    property var state: ({})
    property var screenId
    property string viewName

    color: Theme.color.background

    Text {
        anchors.centerIn: parent
        text: parent.viewName
        color: Theme.color.secondaryText
        font.pixelSize: Theme.fontSize.headline
    }
}
