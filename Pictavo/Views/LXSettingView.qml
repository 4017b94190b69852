// The More tab: the title, then one card per section under its header; each row shows its icon, its
// title and the arrow. A tap sends "select" with the section and row.
import QtQuick
import Lumora.Renderer

Rectangle {
    id: root

    // {"title", "sections": [{"key", "header": {"title", "height"}, "rows": [{"key", "row", "icon",
    // "title", "arrow", "first", "last"}]}], "leadingMargin"}
    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0

    color: "black"

    Text {
        id: heading
        objectName: "settingTitle"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 20
        anchors.topMargin: root.topInset + 17
        text: root.state.title
        color: "white"
        font.pixelSize: 28
        font.weight: Font.Bold
    }

    Flickable {
        anchors.top: heading.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: sections.height + 24
        clip: true

        Column {
            id: sections
            x: 16
            width: root.width - 32

            Repeater {
                model: root.state.sections || []
                delegate: Column {
                    id: section
                    required property var modelData
                    required property int index
                    width: sections.width

                    Item {
                        width: parent.width
                        height: section.modelData.header.height
                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 4
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 10
                            text: section.modelData.header.title
                            color: "#A1A1A1"
                            font.pixelSize: 14
                            font.weight: Font.Medium
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: rows.height
                        radius: 16
                        color: "#1A191D"
                        clip: true

                        Column {
                            id: rows
                            width: parent.width
                            Repeater {
                                model: section.modelData.rows
                                delegate: Rectangle {
                                    id: row
                                    required property var modelData
                                    required property int index
                                    objectName: "settingRow-" + row.modelData.key
                                    width: rows.width
                                    height: 56
                                    color: tap.pressed ? "#2A292E" : "transparent"

                                    Image {
                                        id: icon
                                        anchors.left: parent.left
                                        anchors.leftMargin: 16
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 24
                                        height: 24
                                        source: screenModel.imageUrl(row.modelData.icon)
                                        sourceSize: Qt.size(48, 48)
                                    }
                                    Text {
                                        anchors.left: icon.right
                                        anchors.leftMargin: 12
                                        anchors.right: detail.left
                                        anchors.rightMargin: 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: row.modelData.title
                                        elide: Text.ElideRight
                                        color: "white"
                                        font.pixelSize: 16
                                    }
                                    Text {
                                        id: detail
                                        objectName: "settingDetail-" + row.modelData.key
                                        anchors.right: arrow.left
                                        anchors.rightMargin: 6
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: row.modelData.detail || ""
                                        color: "#A1A1A1"
                                        font.pixelSize: 15
                                    }
                                    Image {
                                        id: arrow
                                        anchors.right: parent.right
                                        anchors.rightMargin: 16
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 16
                                        height: 16
                                        source: screenModel.imageUrl(row.modelData.arrow)
                                        sourceSize: Qt.size(32, 32)
                                        mirror: row.LayoutMirroring.enabled
                                    }
                                    Rectangle {
                                        visible: !row.modelData.last
                                        anchors.bottom: parent.bottom
                                        anchors.left: parent.left
                                        anchors.leftMargin: 52
                                        anchors.right: parent.right
                                        height: 1
                                        color: "#2C2B30"
                                    }
                                    Tappable {
                                        id: tap
                                        Accessible.name: row.modelData.detail ? row.modelData.title + ", " + row.modelData.detail : row.modelData.title
                                        onTapped: screen.gesture("select", {"section": section.index, "row": row.index})
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
