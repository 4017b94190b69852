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
    radius: Theme.radius.pill * scale375
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: tap.pressed ? Theme.color.accentPressed : Theme.color.accentLight }
        GradientStop { position: 1.0; color: tap.pressed ? Theme.color.accentPressed : Theme.color.accent }
    }
    Text {
        anchors.centerIn: parent
        text: button.title
        color: Theme.color.text
        font.pixelSize: Theme.fontSize.headline
        font.weight: Font.DemiBold
    }
    Tappable {
        Accessible.name: button.title
        id: tap
        onTapped: button.tapped()
    }
}
