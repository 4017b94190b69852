// The first onboarding page: the welcome over its background picture.
import QtQuick
import "../Components"
import Lumora.Renderer

Rectangle {
    id: root

    // {"background", "tagline", "headline", "welcome", "productName", "continueTitle"}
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
        spacing: 6

        // Aligned to the leading edge whatever the text's first letters (right to left in Arabic).
        Text {
            objectName: "guideTagline"
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            text: root.state.tagline
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.title3
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            text: root.state.headline
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.hero
            font.weight: Font.Bold
        }
        // "Welcome to " at 24 points, then the product's name at 32, on one line.
        Row {
            Text {
                anchors.baseline: productName.baseline
                text: root.state.welcome
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.title
                font.weight: Font.Bold
            }
            Text {
                id: productName
                text: root.state.productName
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.display
                font.weight: Font.Bold
            }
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
}
