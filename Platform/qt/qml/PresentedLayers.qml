// Screens presented modally: each covers the whole window, above what presented it, and slides up
// when it appears. A screen presented over its context has no background of its own, so what lies
// below shows through its transparent parts; it fades in instead of sliding. Layers below keep their items while one is added or removed above them.
import QtQuick
import Lumora.Renderer

Item {
    id: layers

    property var chain: []
    // Only the top layer takes input, and none while an alert or the loading indicator is up.
    property bool inputEnabled: true

    function sync() {
        let keep = 0
        while (keep < ids.count && keep < chain.length && ids.get(keep).nodeId === chain[keep].id)
            ++keep
        if (ids.count > keep)
            ids.remove(keep, ids.count - keep)
        for (let i = keep; i < chain.length; ++i)
            ids.append({ nodeId: chain[i].id })
    }

    onChainChanged: sync()

    ListModel {
        id: ids
    }

    Repeater {
        model: ids
        delegate: Rectangle {
            id: presentedLayer
            required property int index
            objectName: "presented-" + index
            width: layers.width
            height: layers.height
            readonly property var node: index < layers.chain.length ? layers.chain[index] : null
            readonly property bool overContext: !!node && node.overContext === true
            color: overContext ? "transparent" : Theme.color.background
            enabled: layers.inputEnabled && index === layers.chain.length - 1
            transform: Translate { id: shift }

            // Touches stop here: the screens below are covered.
            MouseArea {
                anchors.fill: parent
            }
            ScreenHost {
                anchors.fill: parent
                node: presentedLayer.node
            }
            NumberAnimation {
                id: slideIn
                target: shift
                property: "y"
                from: layers.height
                to: 0
                duration: 250
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                id: fadeIn
                target: presentedLayer
                property: "opacity"
                from: 0
                to: 1
                duration: 200
            }
            Component.onCompleted: overContext ? fadeIn.start() : slideIn.start()
        }
    }
}
