// The forced-update screen: the launch screen's look (the product's mark and name on black). The
// alert over it comes from the window.
import QtQuick
import Lumora.Renderer

Rectangle {
    id: root

    // {"productName"}
    property var state

    color: Theme.color.background

    Rectangle {
        id: mark
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -180
        width: 112
        height: 112
        radius: 28
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.color.accentGradientTop }
            GradientStop { position: 1.0; color: Theme.color.accentGradientBottom }
        }
        Text {
            anchors.centerIn: parent
            text: "L"
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.mark
            font.weight: Font.Bold
        }
    }
    Text {
        anchors.top: mark.bottom
        anchors.topMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.state.productName
        color: Theme.color.text
        font.pixelSize: Theme.fontSize.display3
        font.weight: Font.Bold
    }
}
