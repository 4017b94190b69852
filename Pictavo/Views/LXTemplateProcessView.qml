// The progress screen: the submitted photo in a rounded frame under a scanning line that sweeps down
// again and again, a wipe to the next photo every 10 seconds, and the waiting texts.
import QtQuick
import "../Components"
import Lumora.Renderer

Rectangle {
    id: root

    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0
    readonly property var frameSize: state.imageSize || ({ width: 343, height: 416 })

    color: Theme.color.background

    Rectangle {
        id: bgView
        objectName: "bgView"
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.topInset + 44
        width: root.frameSize.width
        height: root.frameSize.height
        radius: root.state.frameCornerRadius
        color: root.state.frameColor
        clip: true

        Image {
            objectName: "photo"
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            source: root.state.photo
            cache: false
        }
        // The previous photo, moved out of the frame when the photo changes, revealing the new one.
        Image {
            id: animalView
            objectName: "animalView"
            width: parent.width
            height: parent.height
            fillMode: Image.PreserveAspectCrop
            source: root.state.previousPhoto
            cache: false
            visible: false
        }
        NumberAnimation {
            id: wipe
            // The number of photo changes already shown; a new one starts the wipe.
            property int lastChanges: -1
            target: animalView
            property: "y"
            from: 0
            to: bgView.height
            duration: root.state.wipeSeconds * 1000
            onStarted: animalView.visible = true
            onFinished: { animalView.visible = false; animalView.y = 0 }
        }
        Connections {
            target: root
            function onStateChanged() {
                if (root.state.photoChanges !== undefined && root.state.photoChanges !== wipe.lastChanges) {
                    const first = wipe.lastChanges < 0
                    wipe.lastChanges = root.state.photoChanges
                    if (!first)
                        wipe.restart()
                }
            }
        }
        LXTemplateRoundedCorners {
            anchors.fill: parent
            radius: bgView.radius
            z: 2
        }
        Image {
            id: anmitionView
            objectName: "anmitionView"
            width: parent.width
            height: 60
            source: root.state.scanImage ? screenModel.imageUrl(root.state.scanImage) : ""
            sourceSize: Qt.size(686, 120)
            y: -height
            NumberAnimation on y {
                from: -60
                to: -60 + root.state.scanDistance
                duration: root.state.scanSeconds * 1000
                loops: Animation.Infinite
                running: true
            }
        }
    }

    Text {
        objectName: "title"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: bgView.bottom
        anchors.topMargin: 32
        text: root.state.title
        color: Theme.color.text
        font.pixelSize: Theme.fontSize.title
        font.bold: true
    }
    Text {
        objectName: "descLabel"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: bgView.bottom
        anchors.topMargin: 76
        width: root.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.StyledText
        font.pixelSize: Theme.fontSize.caption
        text: "<font color='#A1A1A1'>" + root.state.descFirst + "</font><font color='#8B6CFF'>" + root.state.descSecond + "</font>"
    }
}
