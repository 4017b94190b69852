// The window: the root screen, the screens presented over it, then tips, the loading indicator and
// alerts. Everything is read from `screenModel.snapshot`; nothing here decides navigation.
import QtQuick
import QtQuick.Window
import Lumora.Renderer

Window {
    id: main

    readonly property var snap: screenModel.snapshot
    readonly property var root: snap ? snap.root : null

    // Every node presented over the window, bottom first.
    function presentedChain(node) {
        const chain = []
        function visit(n) {
            if (!n)
                return
            if (n.kind === "navigation" && n.screens)
                n.screens.forEach(visit)
            else if (n.kind === "tabs" && n.tabs)
                n.tabs.forEach(t => visit(t.screen))
            if (n.presented) {
                chain.push(n.presented)
                visit(n.presented)
            }
        }
        visit(node)
        return chain
    }

    // The phone's width in points: the layout is drawn at this width and scaled to the window's, so
    // a narrower or wider window shows the same layout smaller or larger. The height the screens lay
    // out in follows the window's, down to `minimumLayoutHeight`; a shorter window scrolls.
    property real phoneWidth: 390
    readonly property real minimumLayoutHeight: 568
    readonly property real unit: width > 0 ? width / phoneWidth : 1
    readonly property real layoutHeight: Math.max(minimumLayoutHeight, height / unit)
    // Nothing beneath a presented layer, an alert or the loading indicator takes input.
    readonly property var chain: presentedChain(root)
    readonly property bool alertShown: !!(snap && snap.alerts && snap.alerts.length > 0)
    readonly property bool loadingShown: !!(snap && snap.loading)

    width: 390
    height: 844
    minimumWidth: 240
    minimumHeight: 240
    title: "Lumora"
    color: Theme.color.background

    onLayoutHeightChanged: screenModel.setViewportSize(phoneWidth, layoutHeight)
    Component.onCompleted: screenModel.setViewportSize(phoneWidth, layoutHeight)

    // The keyboard's and the mouse's ways back; the screen model decides what each one does.
    Shortcut {
        sequences: ["Escape"]
        onActivated: screenModel.escape()
    }
    Shortcut {
        sequences: ["Alt+Left", "Back"]
        onActivated: screenModel.goBack()
    }
    Shortcut {
        // Backspace edits a text field that has the focus; elsewhere it goes back.
        sequences: ["Backspace"]
        enabled: !(main.activeFocusItem && main.activeFocusItem.cursorPosition !== undefined)
        onActivated: screenModel.goBack()
    }

    Flickable {
        id: viewport
        objectName: "viewport"
        anchors.fill: parent
        contentWidth: width
        contentHeight: main.layoutHeight * main.unit
        interactive: contentHeight > height + 1
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: content
            objectName: "content"
            width: main.phoneWidth
            height: main.layoutHeight
            transformOrigin: Item.TopLeft
            scale: main.unit
            LayoutMirroring.enabled: main.snap ? main.snap.rightToLeft === true : false
            LayoutMirroring.childrenInherit: true

            ScreenHost {
                anchors.fill: parent
                node: main.root
                enabled: main.chain.length === 0 && !main.alertShown && !main.loadingShown
            }
            PresentedLayers {
                anchors.fill: parent
                chain: main.chain
                inputEnabled: !main.alertShown && !main.loadingShown
            }
            TipLayer {
                anchors.fill: parent
                tips: main.snap && main.snap.tips ? main.snap.tips : []
            }
            LoadingLayer {
                anchors.fill: parent
                loading: main.snap && main.snap.loading ? main.snap.loading : null
            }
            AlertLayer {
                anchors.fill: parent
                alerts: main.snap && main.snap.alerts ? main.snap.alerts : []
            }
        }
    }

    // The mouse's back button goes back as the edge swipe would; other buttons pass through.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: screenModel.goBack()
    }
}
