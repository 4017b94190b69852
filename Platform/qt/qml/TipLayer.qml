// Tips: centred rounded dark boxes with white text, at most as wide as the tip asks (the window less
// 40 points when it does not say), shifted vertically by the tip's offset.
import QtQuick
import Lumora.Renderer

Item {
    id: tipLayer

    property var tips: []

    Repeater {
        model: tipLayer.tips
        delegate: Rectangle {
            id: tip
            required property var modelData
            readonly property real maxWidth: modelData.width > 0 ? modelData.width : tipLayer.width - 40
            readonly property real padding: 16

            objectName: "tip-" + modelData.id
            anchors.centerIn: parent
            anchors.verticalCenterOffset: modelData.offsetY || 0
            width: Math.min(maxWidth, label.implicitWidth + 2 * padding)
            height: label.height + 2 * 12
            radius: Theme.radius.hud
            color: Theme.color.hud

            Text {
                id: label
                anchors.centerIn: parent
                width: tip.width - 2 * tip.padding
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: tip.modelData.text || ""
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.callout
            }
        }
    }
}
