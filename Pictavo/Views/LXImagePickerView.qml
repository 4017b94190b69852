// The photo picker: a grid of the pictures in the Pictures folder, or the camera's viewfinder with a
// shutter; Cancel. A shot is saved in the screen's capture folder and its path sent as "captured".
// The multimedia objects exist only while the camera source shows and the platform reports a camera,
// and the camera only while a capture device is found.
import QtQuick
import QtMultimedia
import Lumora.Renderer

Rectangle {
    id: root

    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0
    readonly property real bottomInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.bottom : 0
    readonly property real cellSize: (width - 4 * 2) / 3
    readonly property bool showsCamera: root.state.source === "camera"

    color: Theme.color.background

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        y: root.topInset
        height: 44
        z: 1
        Text {
            anchors.centerIn: parent
            text: root.state.title
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.headline
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "pickerCancel"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacing.large
            anchors.verticalCenter: parent.verticalCenter
            text: root.state.cancel
            color: Theme.color.accent
            font.pixelSize: Theme.fontSize.body
            Tappable {
                Accessible.name: root.state.cancel || ""
                onTapped: screen.gesture("cancel", {})
            }
        }
    }

    Text {
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        visible: root.state.message !== ""
        text: root.state.message
        color: Theme.color.secondaryText
        font.pixelSize: Theme.fontSize.callout
    }

    GridView {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 2
        cellWidth: root.cellSize + 2
        cellHeight: root.cellSize + 2
        clip: true
        visible: !root.showsCamera
        model: root.showsCamera ? [] : (root.state.items || [])
        delegate: Image {
            required property var modelData
            required property int index
            objectName: "pickerPhoto-" + index
            width: root.cellSize
            height: root.cellSize
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            sourceSize: Qt.size(root.cellSize * 2, root.cellSize * 2)
            source: modelData.url
            Tappable {
                Accessible.name: modelData.name || ""
                onTapped: screen.gesture("pick", { index: index })
            }
        }
    }

    Loader {
        id: cameraSource
        objectName: "cameraSource"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: root.showsCamera
        sourceComponent: Item {
            id: cameraArea

            Text {
                objectName: "noCamera"
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                visible: !(devicesScope.item && devicesScope.item.hasDevice)
                text: root.state.noCamera
                color: Theme.color.secondaryText
                font.pixelSize: Theme.fontSize.callout
            }

            // Looking for capture devices starts the media services: only when the platform
            // reports a camera.
            Loader {
                id: devicesScope
                anchors.fill: parent
                active: root.state.cameraAvailable === true
                sourceComponent: Item {
                    id: deviceArea

                    readonly property bool hasDevice: devices.videoInputs.length > 0

                    MediaDevices {
                        id: devices
                    }

                    Loader {
                        anchors.fill: parent
                        active: deviceArea.hasDevice
                        sourceComponent: Item {
                            id: shooting

                            // A shot is on its way: the shutter waits for its file or its error.
                            property bool busy: false

                            function shoot() {
                                const folder = root.state.captureDirectory
                                if (busy || !imageCapture.readyForCapture || folder === "")
                                    return
                                busy = true
                                imageCapture.captureToFile(folder + "/shot-" + Date.now() + ".jpg")
                            }

                            function fail(message) {
                                busy = false
                                screen.gesture("captureFailed", { message: message })
                            }

                            CaptureSession {
                                camera: Camera {
                                    active: true
                                    cameraDevice: devices.defaultVideoInput
                                    onErrorOccurred: (error, errorString) => shooting.fail(errorString)
                                }
                                imageCapture: ImageCapture {
                                    id: imageCapture
                                    onImageSaved: (requestId, fileName) => {
                                        shooting.busy = false
                                        screen.gesture("captured", { path: fileName })
                                    }
                                    onErrorOccurred: (requestId, error, errorString) => shooting.fail(errorString)
                                }
                                videoOutput: output
                            }

                            VideoOutput {
                                id: output
                                objectName: "viewfinder"
                                anchors.fill: parent
                                fillMode: VideoOutput.PreserveAspectCrop
                            }

                            Text {
                                objectName: "captureError"
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.bottom: shutter.top
                                anchors.margins: Theme.spacing.large
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                visible: text !== ""
                                text: root.state.captureError
                                color: Theme.color.text
                                style: Text.Outline
                                styleColor: Theme.color.textOutline
                                font.pixelSize: Theme.fontSize.callout
                            }

                            Rectangle {
                                id: shutter
                                objectName: "shutter"
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: parent.bottom
                                anchors.bottomMargin: root.bottomInset + 24
                                width: 72
                                height: 72
                                radius: 36
                                color: "transparent"
                                border.color: Theme.color.foreground
                                border.width: 4
                                opacity: imageCapture.readyForCapture && !shooting.busy ? 1 : 0.4
                                Accessible.role: Accessible.Button
                                Accessible.name: root.state.shutter

                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 56
                                    height: 56
                                    radius: 28
                                    color: Theme.color.foreground
                                }
                                Tappable {
                                    Accessible.name: controlName("takePhoto")
                                    onTapped: shooting.shoot()
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
