// The sticker creation screen: one photo slot, the Girl and Boy buttons and Continue.
import QtQuick
import Lumora.Renderer
import "../Components"

Rectangle {
    id: root

    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0
    readonly property real bottomInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.bottom : 0

    color: Theme.color.background

    LXTemplateNavBar {
        id: navBar
        anchors.left: parent.left
        anchors.right: parent.right
        barState: root.state.navBar || ({})
        topInset: root.topInset
        onBack: screen.gesture("back", {})
    }

    Column {
        anchors.top: navBar.bottom
        anchors.topMargin: Theme.spacing.large
        x: 16
        width: root.width - 32
        spacing: 14

        LXTemplateSectionTitle {
            icon: root.state.addPhotosIcon
            text: root.state.addPhotosTitle
        }
        LXTemplatePhotoSlot {
            objectName: "addView"
            width: parent.width
            height: Math.min(parent.width, root.height * 0.42)
            slotState: root.state.addView || ({})
            onAdd: screen.gesture("addPhoto", {})
            onRemove: screen.gesture("deletePhoto", {})
        }
        Item { width: 1; height: 6 }
        LXTemplateSectionTitle {
            icon: root.state.sexIcon
            text: root.state.sexTitle
        }
        Row {
            spacing: 15
            Repeater {
                model: [
                    { key: "femaleBtn", action: "female" },
                    { key: "maleBtn", action: "male" }
                ]
                delegate: Rectangle {
                    id: sexButton
                    required property var modelData
                    readonly property var button: root.state[modelData.key] || ({})
                    objectName: modelData.key
                    width: (root.width - 32 - 15) / 2
                    height: 52
                    radius: button.cornerRadius
                    color: "transparent"
                    border.width: button.borderWidth
                    border.color: button.borderColor
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: parent.border.width
                        radius: parent.radius
                        color: sexButton.button.backgroundColor
                        opacity: sexButton.button.backgroundOpacity === undefined ? 1 : sexButton.button.backgroundOpacity
                    }
                    Row {
                        anchors.centerIn: parent
                        spacing: Theme.spacing.small
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 22
                            height: 22
                            source: sexButton.button.icon ? screenModel.imageUrl(sexButton.button.icon) : ""
                            sourceSize: Qt.size(44, 44)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: sexButton.button.title
                            color: Theme.color.text
                            font.pixelSize: Theme.fontSize.body
                            font.weight: Font.Medium
                        }
                    }
                    Tappable {
                        Accessible.name: sexButton.button.title || ""
                        onTapped: screen.gesture(sexButton.modelData.action, {})
                    }
                }
            }
        }
    }

    Rectangle {
        id: generateArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: root.bottomInset + 16 + continueButton.height + 16
        color: Theme.color.background
        LXTemplateContinueButton {
            id: continueButton
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: Theme.spacing.large
            anchors.leftMargin: Theme.spacing.edge
            anchors.rightMargin: Theme.spacing.edge
            scale375: root.width / 375
            title: root.state.continueTitle
            onTapped: screen.gesture("continue", {})
        }
    }
}
