// The single-baby result: the heading and the picture.
import QtQuick
import "../Components"
import Lumora.Renderer

Rectangle {
    id: root

    property var state
    property var screenId
    readonly property var safeArea: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea : ({ top: 0, bottom: 0 })
    readonly property var baby: state.baby || ({ picture: "", placeholder: "ic_base_image_placeholder" })

    color: Theme.color.background

    Text {
        objectName: "heading"
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.safeArea.top + 56
        text: root.state.heading
        color: Theme.color.text
        font.pixelSize: Theme.fontSize.title2
        font.bold: true
    }
    Rectangle {
        id: frame
        objectName: "babyImageView"
        visible: root.state.hasResult === true
        x: 16
        y: root.safeArea.top + 100
        width: root.width - 32
        height: width * 4 / 3
        radius: Theme.radius.card
        color: Theme.color.cell
        clip: true
        Image {
            anchors.centerIn: parent
            width: parent.width / 2
            height: width
            visible: root.baby.picture === ""
            source: screenModel.imageUrl(root.baby.placeholder)
            sourceSize: Qt.size(240, 240)
        }
        Image {
            objectName: "picture"
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            visible: root.baby.picture !== ""
            source: root.baby.picture
            sourceSize: Qt.size(width * 2, height * 2)
            cache: false
        }
    }

    LXResultButtons {
        anchors.fill: parent
        state: root.state
        topInset: root.safeArea.top
        bottomInset: root.safeArea.bottom
        scale375: root.width / 375
    }
}
