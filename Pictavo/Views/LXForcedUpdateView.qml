// The forced-update screen: the launch screen's look (the product's mark and name on black). The
// alert over it comes from the window.
import QtQuick

Rectangle {
    id: root

    // {"productName"}
    property var state

    color: "black"

    Rectangle {
        id: mark
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -180
        width: 112
        height: 112
        radius: 28
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#9B7BFF" }
            GradientStop { position: 1.0; color: "#5B35E8" }
        }
        Text {
            anchors.centerIn: parent
            text: "L"
            color: "white"
            font.pixelSize: 64
            font.weight: Font.Bold
        }
    }
    Text {
        anchors.top: mark.bottom
        anchors.topMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.state.productName
        color: "white"
        font.pixelSize: 30
        font.weight: Font.Bold
    }
}
