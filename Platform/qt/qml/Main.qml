// The window: the root screen, the screens presented over it, then tips, the loading indicator and
// alerts. Everything is read from `screenModel.snapshot`; nothing here decides navigation.
import QtQuick
import QtQuick.Window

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

    width: snap && snap.width ? snap.width : 390
    height: snap && snap.height ? snap.height : 844
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    title: "Lumora"
    color: "black"

    Item {
        id: content
        objectName: "content"
        anchors.fill: parent
        LayoutMirroring.enabled: main.snap ? main.snap.rightToLeft === true : false
        LayoutMirroring.childrenInherit: true

        ScreenHost {
            anchors.fill: parent
            node: main.root
        }
        PresentedLayers {
            anchors.fill: parent
            chain: main.presentedChain(main.root)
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
