// The loading indicator over the whole window: a dimmed background that takes every touch, a spinner
// and the text below it on at most the given number of lines, inside the given margin.
import QtQuick
import QtQuick.Controls.Basic
import Lumora.Renderer

Item {
    id: loadingLayer

    property var loading: null
    readonly property real margin: loading && loading.margin >= 0 ? loading.margin : 20
    readonly property string text: loading && loading.text ? loading.text : ""

    objectName: "loading"
    visible: loading !== null

    Rectangle {
        anchors.fill: parent
        color: Theme.color.scrim
    }
    MouseArea {
        anchors.fill: parent
    }
    Rectangle {
        id: box
        anchors.centerIn: parent
        width: Math.max(spinner.width, label.visible ? label.width : 0) + 2 * loadingLayer.margin
        height: column.height + 2 * loadingLayer.margin
        radius: Theme.radius.hud
        color: Theme.color.hud

        Column {
            id: column
            anchors.centerIn: parent
            spacing: Theme.spacing.medium

            BusyIndicator {
                id: spinner
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                running: loadingLayer.visible
                palette.dark: Theme.color.foreground
            }
            Text {
                id: label
                objectName: "loadingText"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text !== ""
                width: Math.min(implicitWidth, loadingLayer.width - 80 - 2 * loadingLayer.margin)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: loadingLayer.loading && loadingLayer.loading.maxLines > 0 ? loadingLayer.loading.maxLines : 2
                elide: Text.ElideRight
                text: loadingLayer.text
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.callout
            }
        }
    }
}
