// A test screen's view that declares only its state and sends its taps through `screen`.
import QtQuick

Item {
    id: view

    property var state: ({})

    Text {
        objectName: "title"
        anchors.centerIn: parent
        text: view.state.title || ""
        color: "#FFD60A"
        font.pixelSize: 24
    }
    TapHandler {
        onTapped: screen.gesture("tap", { count: 1 })
    }
}
