// The onboarding's rating page: the first Continue asks for a review (a spinner on the button for
// a moment), the second opens the application.
import QtQuick
import "../Components"
import Lumora.Renderer

Rectangle {
    id: root

    // {"background", "title", "text", "continueTitle", "loading"}
    property var state

    color: Theme.color.background

    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        source: root.state.background ? screenModel.imageUrl(root.state.background) : ""
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: button.top
        anchors.leftMargin: Theme.spacing.edge
        anchors.rightMargin: Theme.spacing.edge
        anchors.bottomMargin: 36
        spacing: Theme.spacing.medium

        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.state.title
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.display
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.state.text
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.title3
            font.weight: Font.Medium
        }
    }

    LXGuideContinueButton {
        id: button
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.spacing.edge
        anchors.rightMargin: Theme.spacing.edge
        anchors.bottomMargin: 48
        title: root.state.continueTitle
        loading: root.state.loading === true
        onTapped: screen.gesture("continue", {})
    }
}
