// The Continue button at the bottom of the guide and the creation screens.
import QtQuick
import Lumora.Renderer

Rectangle {
    id: button

    property string title: ""
    property real scale375: 1
    signal tapped()

    objectName: "templateContinue"
    height: 44 * scale375
    radius: 22 * scale375
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: tap.pressed ? "#5E3ED8" : "#8B6CFF" }
        GradientStop { position: 1.0; color: tap.pressed ? "#5E3ED8" : "#7451F6" }
    }
    Text {
        anchors.centerIn: parent
        text: button.title
        color: "white"
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }
    Tappable {
        Accessible.name: button.title
        id: tap
        onTapped: button.tapped()
    }
}
