// The second onboarding page: the privacy notice with its underlined, tappable policy link.
import QtQuick
import "../Components"
import Lumora.Renderer

Rectangle {
    id: root

    // {"background", "title", "textBefore", "linkText", "textAfter", "continueTitle"}
    property var state

    color: Theme.color.background

    Image {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: parent.height
        fillMode: Image.PreserveAspectCrop
        source: root.state.background ? screenModel.imageUrl(root.state.background) : ""
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: button.top
        anchors.bottomMargin: 36
        width: parent.width - 60
        spacing: Theme.spacing.large

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.state.title
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.display2
            font.weight: Font.Bold
        }
        Text {
            objectName: "privacyNotice"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.StyledText
            color: Theme.color.text
            linkColor: Theme.color.text
            font.pixelSize: Theme.fontSize.subheadline
            font.weight: Font.Medium
            text: root.escapeHtml(root.state.textBefore) +
                  (root.state.linkText ? "<a href=\"privacy\"><u>" + root.escapeHtml(root.state.linkText) + "</u></a>" : "") +
                  root.escapeHtml(root.state.textAfter)
            onLinkActivated: screen.gesture("privacy", {})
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
        onTapped: screen.gesture("continue", {})
    }

    function escapeHtml(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
}
