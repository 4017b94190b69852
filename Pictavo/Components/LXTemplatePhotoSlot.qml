// One photo slot: a dashed frame with a hint icon and the slot's title, or the photo with a delete
// button once one has been added.
import QtQuick
import Lumora.Renderer

Rectangle {
    id: slot

    // {"title", "tipIcon", "imageHidden", "imagePath", "deleteIcon"}
    property var slotState: ({})
    signal add()
    signal remove()

    readonly property bool hasPhoto: slotState.imageHidden === false

    radius: Theme.radius.card
    color: Theme.color.surface
    border.width: 1
    border.color: Theme.color.separator
    clip: true

    Column {
        anchors.centerIn: parent
        spacing: 10
        visible: !slot.hasPhoto
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            source: slot.slotState.tipIcon ? screenModel.imageUrl(slot.slotState.tipIcon) : ""
            sourceSize: Qt.size(96, 96)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: slot.slotState.title
            color: Theme.color.secondaryText
            font.pixelSize: Theme.fontSize.callout
        }
    }

    Tappable {
        Accessible.name: slot.slotState.title || ""
        onTapped: slot.add()
    }

    Image {
        objectName: "slotPhoto"
        anchors.fill: parent
        visible: slot.hasPhoto
        fillMode: Image.PreserveAspectCrop
        asynchronous: false
        cache: false
        source: slot.hasPhoto && slot.slotState.imageUrl ? slot.slotState.imageUrl : ""

        LXTemplateRoundedCorners {
            anchors.fill: parent
            radius: slot.radius
        }

        Image {
            objectName: "slotDelete"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Theme.spacing.small
            width: 24
            height: 24
            source: screenModel.imageUrl(slot.slotState.deleteIcon)
            sourceSize: Qt.size(48, 48)
            Tappable {
                Accessible.name: controlName("removePhoto")
                onTapped: slot.remove()
            }
        }
    }
}
