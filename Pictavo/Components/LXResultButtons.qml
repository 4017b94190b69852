// The top bar (back and share) and the bottom buttons (Download, and Recreate when shown) of the
// result screens. A screen whose content a screen reader reads between the two shows them apart: one
// with only `topBar` before its content, one with only `bottomButtons` after it.
import QtQuick
import Lumora.Renderer

Item {
    id: bar

    property var state: ({})
    property real topInset: 0
    property real bottomInset: 0
    property real scale375: 1
    property bool topBar: true
    property bool bottomButtons: true

    Image {
        objectName: "popBtn"
        visible: bar.topBar
        x: 16
        y: bar.topInset + 8
        width: 28
        height: 28
        source: screenModel.imageUrl(bar.state.popBtn ? bar.state.popBtn.image : "ic_base_pop_btn")
        sourceSize: Qt.size(56, 56)
        Tappable { Accessible.name: controlName("back"); anchors.margins: -8; onTapped: screen.gesture("pop", {}) }
    }
    Image {
        objectName: "shareBtn"
        visible: bar.topBar
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacing.large
        y: bar.topInset + 8
        width: 28
        height: 28
        source: screenModel.imageUrl(bar.state.shareBtn ? bar.state.shareBtn.image : "ic_base_nav_share_btn")
        sourceSize: Qt.size(56, 56)
        Tappable { Accessible.name: controlName("share"); anchors.margins: -8; onTapped: screen.gesture("share", {}) }
    }
    Row {
        id: buttons
        visible: bar.bottomButtons
        readonly property bool recreate: bar.state.recreateBtn ? !bar.state.recreateBtn.hidden : false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: bar.bottomInset + 20
        spacing: Theme.spacing.medium
        Repeater {
            model: buttons.recreate ? ["downloadBtn", "recreateBtn"] : ["downloadBtn"]
            delegate: Rectangle {
                id: button
                required property string modelData
                readonly property var info: bar.state[modelData] || ({})
                objectName: modelData
                width: buttons.recreate ? (bar.width - 32 - 12) / 2 : bar.width - 32
                height: 52 * bar.scale375
                radius: height / 2
                color: modelData === "downloadBtn" ? Theme.color.accent : Theme.color.control
                opacity: tap.pressed ? 0.7 : 1
                Row {
                    anchors.centerIn: parent
                    spacing: Theme.spacing.small
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22
                        height: 22
                        source: button.info.icon ? screenModel.imageUrl(button.info.icon) : ""
                        sourceSize: Qt.size(44, 44)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: button.info.title
                        color: Theme.color.text
                        font.pixelSize: Theme.fontSize.body
                        font.weight: Font.DemiBold
                    }
                }
                Tappable {
                    Accessible.name: button.info.title || ""
                    id: tap
                    onTapped: screen.gesture(button.modelData === "downloadBtn" ? "download" : "recreate", {})
                }
            }
        }
    }
}
