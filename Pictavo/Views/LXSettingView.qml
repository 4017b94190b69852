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

    color: Theme.color.background

    Text {
        id: heading
        objectName: "settingTitle"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 20
        anchors.topMargin: root.topInset + 17
        text: root.state.title
        color: Theme.color.text
        font.pixelSize: Theme.fontSize.title1
        font.weight: Font.Bold
    }

    Flickable {
        anchors.top: heading.bottom
        anchors.topMargin: Theme.spacing.tiny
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
                            anchors.leftMargin: Theme.spacing.tiny
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 10
                            text: section.modelData.header.title
                            color: Theme.color.secondaryText
                            font.pixelSize: Theme.fontSize.subheadline
                            font.weight: Font.Medium
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: rows.height
                        radius: Theme.radius.card
                        color: Theme.color.cell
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
                                    color: tap.pressed ? Theme.color.cellPressed : "transparent"

                                    Image {
                                        id: icon
                                        anchors.left: parent.left
                                        anchors.leftMargin: Theme.spacing.large
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 24
                                        height: 24
                                        source: screenModel.imageUrl(row.modelData.icon)
                                        sourceSize: Qt.size(48, 48)
                                    }
                                    Text {
                                        anchors.left: icon.right
                                        anchors.leftMargin: Theme.spacing.medium
                                        anchors.right: detail.left
                                        anchors.rightMargin: Theme.spacing.small
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: row.modelData.title
                                        elide: Text.ElideRight
                                        color: Theme.color.text
                                        font.pixelSize: Theme.fontSize.body
                                    }
                                    Text {
                                        id: detail
                                        objectName: "settingDetail-" + row.modelData.key
                                        anchors.right: arrow.left
                                        anchors.rightMargin: 6
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: row.modelData.detail || ""
                                        color: Theme.color.secondaryText
                                        font.pixelSize: Theme.fontSize.callout
                                    }
                                    Image {
                                        id: arrow
                                        anchors.right: parent.right
                                        anchors.rightMargin: Theme.spacing.large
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
                                        color: Theme.color.groupedSeparator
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
