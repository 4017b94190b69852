// The hug creation screen: two photo slots side by side and Continue.
import QtQuick
import "../Components"
import Lumora.Renderer

Rectangle {
    id: root

    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0
    readonly property real bottomInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.bottom : 0
    readonly property real slotWidth: (width - 32 - 16) / 2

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
        Row {
            spacing: Theme.spacing.large
            LXTemplatePhotoSlot {
                objectName: "firstAddView"
                width: root.slotWidth
                height: root.slotWidth * 4 / 3
                slotState: root.state.firstAddView || ({})
                onAdd: screen.gesture("addFirst", {})
                onRemove: screen.gesture("deleteFirst", {})
            }
            LXTemplatePhotoSlot {
                objectName: "secondAddView"
                width: root.slotWidth
                height: root.slotWidth * 4 / 3
                slotState: root.state.secondAddView || ({})
                onAdd: screen.gesture("addSecond", {})
                onRemove: screen.gesture("deleteSecond", {})
            }
        }
    }

    LXTemplateContinueButton {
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
