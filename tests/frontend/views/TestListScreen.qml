// A test screen's view: a long list of keyed rows, counting the row delegates it builds.
import QtQuick

Item {
    id: view

    property var state: ({})
    property int built: 0

    Text {
        objectName: "caption"
        text: view.state.caption || ""
        color: "white"
    }
    ListView {
        id: list
        objectName: "rows"
        anchors.fill: parent
        anchors.topMargin: 20
        clip: true
        // Only the rows in view: the count of built rows does not grow while a cache fills.
        cacheBuffer: 0
        model: view.state.rows || null

        delegate: Rectangle {
            id: rowItem
            required property int index
            required property var row
            objectName: "row-" + row.id
            width: ListView.view.width
            height: 50
            color: row.done ? "#2E7D32" : "#1C1C1F"

            Text {
                objectName: "rowTitle"
                anchors.centerIn: parent
                text: rowItem.row.title + (rowItem.row.done ? " (done)" : "")
                color: "white"
            }
            Component.onCompleted: ++view.built
        }
    }
}
