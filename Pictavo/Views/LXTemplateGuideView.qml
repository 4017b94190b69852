// The photo guide: good and bad photo examples, then Continue.
import QtQuick
import "../Components"
import Lumora.Renderer

Rectangle {
    id: root

    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0
    readonly property real bottomInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.bottom : 0
    readonly property real exampleWidth: (width - 52) / 3

    color: Theme.color.background

    LXTemplateNavBar {
        id: navBar
        anchors.left: parent.left
        anchors.right: parent.right
        barState: root.state.navBar || ({})
        topInset: root.topInset
        onBack: screen.gesture("back", {})
    }

    Flickable {
        anchors.top: navBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: continueButton.top
        anchors.bottomMargin: Theme.spacing.medium
        contentHeight: content.height + 24
        clip: true

        Column {
            id: content
            x: 16
            y: 16
            width: root.width - 32
            spacing: Theme.spacing.medium

            Repeater {
                model: [
                    { icon: root.state.goodIcon, title: root.state.goodTitle, lines: root.state.goodLines, images: root.state.goodImages },
                    { icon: root.state.badIcon, title: root.state.badTitle, lines: root.state.badLines, images: root.state.badImages }
                ]
                delegate: Column {
                    id: section
                    required property var modelData
                    required property int index
                    width: content.width
                    spacing: 10
                    topPadding: index === 0 ? 0 : 14

                    Row {
                        spacing: Theme.spacing.small
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            source: section.modelData.icon ? screenModel.imageUrl(section.modelData.icon) : ""
                            sourceSize: Qt.size(40, 40)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: section.modelData.title
                            color: Theme.color.text
                            font.pixelSize: Theme.fontSize.emphasis
                            font.weight: Font.DemiBold
                        }
                    }
                    Repeater {
                        model: section.modelData.lines || []
                        delegate: Text {
                            required property var modelData
                            width: content.width
                            wrapMode: Text.WordWrap
                            text: modelData
                            color: Theme.color.secondaryText
                            font.pixelSize: Theme.fontSize.subheadline
                            lineHeight: 1.2
                        }
                    }
                    Row {
                        spacing: 10
                        Repeater {
                            model: section.modelData.images || []
                            delegate: Image {
                                required property var modelData
                                width: root.exampleWidth
                                height: root.exampleWidth * 4 / 3
                                source: screenModel.imageUrl(modelData)
                                sourceSize: Qt.size(width * 2, height * 2)
                                fillMode: Image.PreserveAspectCrop
                                LXTemplateRoundedCorners {
                                    anchors.fill: parent
                                    radius: root.state.exampleCornerRadius
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    LXTemplateContinueButton {
        id: continueButton
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.spacing.edge
        anchors.rightMargin: Theme.spacing.edge
        anchors.bottomMargin: root.bottomInset + 16
        scale375: root.width / 375
        title: root.state.continueTitle
        onTapped: screen.gesture("continue", {})
    }
}
