// A navigation stack: mirrors the model's stack with a StackView (push and pop animate), a simple bar
// with a back button when the bar is shown and there is something to go back to, and the edge swipe.
import QtQuick
import QtQuick.Controls.Basic
import Lumora.Renderer

Item {
    id: nav

    property var node: null
    readonly property var screens: node && node.screens ? node.screens : []
    readonly property bool showsBar: node !== null && node.barHidden !== true && screens.length > 1
    readonly property real topInset: {
        const snap = screenModel.snapshot
        return snap && snap.safeArea ? snap.safeArea.top : 0
    }
    readonly property bool mirrored: LayoutMirroring.enabled

    function sync() {
        // Read from the node itself: the `screens` binding may not have seen the new node yet.
        const screens = node && node.screens ? node.screens : []
        let keep = 0
        while (keep < stack.depth && keep < screens.length) {
            const item = stack.get(keep, StackView.ForceLoad)
            if (!item || !item.node || item.node.id !== screens[keep].id)
                break
            ++keep
        }
        const oldDepth = stack.depth
        const onlyPop = keep === screens.length && keep < oldDepth
        const onlyPush = keep === oldDepth && oldDepth > 0
        if (keep < oldDepth) {
            if (keep === 0)
                stack.clear(StackView.Immediate)
            else
                stack.pop(stack.get(keep - 1, StackView.ForceLoad), onlyPop ? StackView.PopTransition : StackView.Immediate)
        }
        for (let i = keep; i < screens.length; ++i) {
            const animate = onlyPush && i === screens.length - 1
            stack.push(hostComponent, { node: screens[i] }, animate ? StackView.PushTransition : StackView.Immediate)
        }
        for (let j = 0; j < keep; ++j)
            stack.get(j, StackView.ForceLoad).node = screens[j]
    }

    onNodeChanged: sync()
    Component.onCompleted: sync()

    Component {
        id: hostComponent
        ScreenHost {}
    }

    Rectangle {
        id: bar
        objectName: "navigationBar"
        visible: nav.showsBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: nav.topInset + 44
        color: Theme.color.background

        Item {
            objectName: "backButton"
            anchors { left: parent.left; bottom: parent.bottom }
            width: 56
            height: 44

            Text {
                anchors.centerIn: parent
                text: nav.mirrored ? "\u203A" : "\u2039"
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.largeTitle
            }
            Tappable {
                Accessible.name: controlName("back")
                onTapped: screenModel.gesture(nav.node.id, "back", {})
            }
        }
    }

    StackView {
        id: stack
        anchors {
            top: nav.showsBar ? bar.bottom : parent.top
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        clip: true
    }

    // The edge swipe: only with at least two screens on the stack.
    Item {
        anchors { left: parent.left; top: stack.top; bottom: parent.bottom }
        width: 20
        visible: nav.node !== null && nav.node.canSwipeBack === true

        DragHandler {
            id: swipe
            target: null
            xAxis.enabled: true
            yAxis.enabled: false
            onActiveChanged: {
                const distance = nav.mirrored ? -swipe.translation.x : swipe.translation.x
                if (!active && distance > 60)
                    screenModel.gesture(nav.node.id, "swipeBack", {})
            }
        }
    }
}
