// The baby-batch result: a two-by-two grid of four ages with the fifth picture in a circle over its
// centre.
import QtQuick
import "../Components"
import Lumora.Renderer

Rectangle {
    id: root

    property var state
    property var screenId
    readonly property var safeArea: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea : ({ top: 0, bottom: 0 })
    readonly property real cell: state.cellSide || (width - 36) / 2
    readonly property real spacing: state.cellSpacing

    color: Theme.color.background

    component Picture: Item {
        property var info: ({ picture: "", placeholder: "ic_base_image_placeholder" })
        Image {
            anchors.centerIn: parent
            width: parent.width / 2
            height: width
            visible: parent.info.picture === ""
            source: screenModel.imageUrl(parent.info.placeholder)
            sourceSize: Qt.size(160, 160)
        }
        Image {
            objectName: "picture"
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            visible: parent.info.picture !== ""
            source: parent.info.picture
            sourceSize: Qt.size(width * 2, height * 2)
            cache: false
        }
    }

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
        id: babyImageBGView
        objectName: "babyImageBGView"
        visible: root.state.hasResult === true
        x: 16
        y: root.safeArea.top + 100
        width: root.cell * 2 + root.spacing
        height: width
        color: Theme.color.background
        Grid {
            columns: 2
            spacing: root.spacing
            Repeater {
                model: root.state.cells || []
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "cell-" + index
                    width: root.cell
                    height: root.cell
                    color: Theme.color.cell
                    clip: true
                    Picture { anchors.fill: parent; info: parent.modelData }
                }
            }
        }
        // The picture comes cut to the circle; the ring is drawn over its edge.
        Item {
            objectName: "circle"
            anchors.centerIn: parent
            width: root.state.circleDiameter
            height: width
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Theme.color.cell
            }
            Picture {
                anchors.fill: parent
                info: root.state.circle || ({ picture: "", placeholder: "ic_base_image_placeholder" })
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.color: Theme.color.background
                border.width: root.state.circleBorder
            }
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
