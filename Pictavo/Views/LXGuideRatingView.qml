// The onboarding's rating page: the first Continue asks for a review (a spinner on the button for
// a moment), the second opens the application.
import QtQuick
import "../Components"

Rectangle {
    id: root

    // {"background", "title", "text", "continueTitle", "loading"}
    property var state

    color: "black"

    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        source: root.state.background ? screenModel.imageUrl(root.state.background) : ""
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: button.top
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.bottomMargin: 36
        spacing: 12

        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.state.title
            color: "white"
            font.pixelSize: 32
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.state.text
            color: "white"
            font.pixelSize: 20
            font.weight: Font.Medium
        }
    }

    LXGuideContinueButton {
        id: button
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.bottomMargin: 48
        title: root.state.continueTitle
        loading: root.state.loading === true
        onTapped: screen.gesture("continue", {})
    }
}
