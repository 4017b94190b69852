// The sticker and hug results: one picture per page of a horizontal pager, a four-dot page
// indicator with two or more pictures, and the result buttons.
import QtQuick
import "../Components"
import Lumora.Renderer

Rectangle {
    id: root

    property var state
    property var screenId
    readonly property var safeArea: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea : ({ top: 0, bottom: 0 })

    color: Theme.color.background

    // Back and share come first, as they sit above the pictures.
    LXResultButtons {
        anchors.fill: parent
        state: root.state
        topInset: root.safeArea.top
        bottomButtons: false
    }

    ListView {
        id: pager
        objectName: "scrollView"
        Accessible.role: Accessible.List
        Accessible.name: (pager.currentIndex + 1) + " / " + pager.count
        y: root.safeArea.top + 44 + 20
        width: root.width
        height: root.state.pageHeight || root.height * 0.6
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: root.state.pages || []
        delegate: Item {
            required property var modelData
            required property int index
            objectName: "page-" + index
            Accessible.role: Accessible.Graphic
            Accessible.name: (index + 1) + " / " + pager.count
            width: pager.width
            height: pager.height
            Image {
                anchors.fill: parent
                anchors.margins: Theme.spacing.large
                fillMode: Image.PreserveAspectFit
                visible: parent.modelData.picture === ""
                source: screenModel.imageUrl(parent.modelData.placeholder)
                sourceSize: Qt.size(240, 240)
            }
            Image {
                objectName: "picture"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                visible: parent.modelData.picture !== ""
                source: parent.modelData.picture
                sourceSize: Qt.size(width * 2, height * 2)
                cache: false
            }
        }
        onContentXChanged: if (moving || flicking) screen.gesture("scrolled", { offset: contentX - originX, pageWidth: width })
        onMovementEnded: screen.gesture("scrolled", { offset: contentX - originX, pageWidth: width })

        // One page forward (1) or back (-1) from the keyboard or the wheel.
        function turn(step) {
            const page = Math.max(0, Math.min(count - 1, currentIndex + step))
            if (page === currentIndex)
                return
            currentIndex = page
            screen.gesture("scrolled", { offset: page * width, pageWidth: width })
        }

        // The vertical wheel turns a page per notch (a touchpad's small steps add up to one).
        WheelHandler {
            objectName: "pagerWheel"
            property real pending: 0
            orientation: Qt.Vertical
            onWheel: (event) => {
                pending += event.angleDelta.y
                if (Math.abs(pending) >= 120) {
                    pager.turn(pending < 0 ? 1 : -1)
                    pending = 0
                }
            }
        }
    }

    // The keys turn pages while this screen is the one shown; Left and Right follow the pages on screen
    // (mirrored in a right-to-left language).
    readonly property bool takesKeys: root.visible && root.enabled
    readonly property int rightStep: root.LayoutMirroring.enabled ? -1 : 1
    Shortcut {
        sequences: ["Right"]
        enabled: root.takesKeys
        onActivated: pager.turn(root.rightStep)
    }
    Shortcut {
        sequences: ["Left"]
        enabled: root.takesKeys
        onActivated: pager.turn(-root.rightStep)
    }
    Shortcut {
        sequences: ["Down", "PgDown"]
        enabled: root.takesKeys
        onActivated: pager.turn(1)
    }
    Shortcut {
        sequences: ["Up", "PgUp"]
        enabled: root.takesKeys
        onActivated: pager.turn(-1)
    }

    Row {
        objectName: "pageControl"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: pager.bottom
        anchors.topMargin: Theme.spacing.medium
        spacing: Theme.spacing.small
        visible: root.state.pageControl ? !root.state.pageControl.hidden : false
        Repeater {
            model: root.state.pageControl ? root.state.pageControl.numberOfPages : 0
            delegate: Rectangle {
                required property int index
                width: 7
                height: 7
                radius: Theme.radius.dot
                color: index === root.state.pageControl.currentPage ? root.state.pageControl.currentColor : root.state.pageControl.otherColor
            }
        }
    }

    LXResultButtons {
        anchors.fill: parent
        state: root.state
        bottomInset: root.safeArea.bottom
        scale375: root.width / 375
        topBar: false
    }
}
