// Renders one node of the screen model: a navigation stack, a tab container, or a screen whose view
// is the QML file named by the node's "view" (a placeholder when there is none). A screen's view
// takes its state from the screen model itself, as the screen publishes it.
import QtQuick
import Lumora.Renderer

Item {
    id: host

    property var node: null
    // The node the loaded item shows: kind, view and screen id. A new key loads a new item.
    property string loadedKey: ""

    objectName: node ? "screen-" + node.id : ""

    function keyOf(n) {
        return n ? n.kind + ":" + n.view + ":" + n.id : ""
    }

    function isContainer(n) {
        return n.kind === "navigation" || n.kind === "tabs"
    }

    function sync() {
        const key = keyOf(node)
        if (key !== loadedKey) {
            loadedKey = key
            container.source = ""
            view.clear()
            if (!node)
                return
            if (node.kind === "navigation") {
                container.setSource(Qt.resolvedUrl("Navigation.qml"), { node: node })
            } else if (node.kind === "tabs") {
                container.setSource(Qt.resolvedUrl("Tabs.qml"), { node: node })
            } else {
                const url = screenModel.viewUrl(node.view)
                view.load(url !== "" ? url : Qt.resolvedUrl("Placeholder.qml"), node.id, node.view)
            }
            return
        }
        if (node && isContainer(node) && container.item)
            container.item.node = node
    }

    onNodeChanged: sync()
    Component.onCompleted: sync()

    Loader {
        id: container
        anchors.fill: parent
    }
    ScreenView {
        id: view
        anchors.fill: parent
    }
}
