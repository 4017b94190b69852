// The first onboarding page: a welcome, a line about what the app does and Continue.
import QtQuick

Rectangle {
    id: root

    // {"title", "subtitle", "continueTitle"}
    property var state: ({})

    color: "black"

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: parent.height * 0.18
        width: parent.width * 0.62
        height: width
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#9B7BFF" }
            GradientStop { position: 1.0; color: "#7451F6" }
        }
        Text {
            anchors.centerIn: parent
            text: "AI"
            font.pixelSize: parent.width * 0.36
            color: "white"
        }
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: button.top
        anchors.margins: 24
        anchors.bottomMargin: 40
        spacing: 12

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.state.title || ""
            color: "white"
            font.pixelSize: 28
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.state.subtitle || ""
            color: "#A1A1A1"
            font.pixelSize: 16
        }
    }

    Rectangle {
        id: button
        objectName: "continueButton"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        anchors.bottomMargin: 56
        height: 50
        radius: 25
        color: tap.pressed ? "#5E3ED8" : "#7451F6"
        Text {
            anchors.centerIn: parent
            text: root.state.continueTitle || ""
            color: "white"
            font.pixelSize: 17
            font.weight: Font.Medium
        }
        TapHandler {
            id: tap
            onTapped: screen.gesture("continue", {})
        }
    }
}
