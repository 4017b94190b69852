// The legal pages: the close control, the Privacy / Terms switch and the web view its controller
// drives. Every layout pass is reported as "layout" so the page background stays black.
import QtQuick
import QtWebEngine
import Lumora.Web
import Lumora.Renderer

Rectangle {
    id: root

    // {"segments": [text, text], "selectIndex", "closeImage", "webViewId"}
    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0
    // The controller's web view this view shows.
    readonly property int webViewId: root.state.webViewId

    onWebViewIdChanged: WebViews.attach(root.webViewId, web)

    color: Theme.color.background

    Item {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        y: root.topInset
        height: 52

        Item {
            objectName: "legalClose"
            x: 8
            width: 44
            height: 44
            anchors.verticalCenter: parent.verticalCenter
            Image {
                anchors.centerIn: parent
                width: 28
                height: 28
                source: root.state.closeImage ? screenModel.imageUrl(root.state.closeImage) : ""
                sourceSize: Qt.size(56, 56)
                mirror: root.LayoutMirroring.enabled
            }
            Tappable {
                Accessible.name: controlName("close")
                onTapped: screen.gesture("close", {})
            }
        }

        Rectangle {
            objectName: "legalSwitch"
            anchors.centerIn: parent
            width: 200
            height: 34
            radius: 17
            color: Theme.color.cell
            Row {
                anchors.fill: parent
                anchors.margins: 3
                Repeater {
                    model: root.state.segments || []
                    delegate: Rectangle {
                        id: segment
                        required property string modelData
                        required property int index
                        objectName: "legalSegment-" + segment.index
                        width: 97
                        height: 28
                        radius: Theme.radius.dialog
                        color: root.state.selectIndex === segment.index ? Theme.color.accent : "transparent"
                        Text {
                            anchors.centerIn: parent
                            text: segment.modelData
                            color: Theme.color.text
                            font.pixelSize: Theme.fontSize.subheadline
                            font.weight: Font.Medium
                        }
                        Tappable {
                            Accessible.name: segment.modelData || ""
                            onTapped: screen.gesture("select", {"index": segment.index})
                        }
                    }
                }
            }
        }
    }

    WebEngineView {
        id: web
        objectName: "legalWebView"
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backgroundColor: Theme.color.background
        // The page as a screen reader names it: its title, or the switch's choice before it has one.
        Accessible.name: web.title || (root.state.segments ? root.state.segments[root.state.selectIndex] || "" : "")
        Component.onCompleted: WebViews.attach(root.webViewId, web)
        onWidthChanged: screen.gesture("layout", {})
        onHeightChanged: screen.gesture("layout", {})
    }
}
