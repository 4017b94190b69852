// The tab container: the selected tab's content above a tab bar drawn with the model's look (height,
// colours, icon and title per item). Tapping an item reports "select" with its index.
import QtQuick
import Lumora.Renderer

Item {
    id: tabs

    property var node: null
    readonly property var items: node && node.tabs ? node.tabs : []
    readonly property var look: node && node.appearance ? node.appearance : ({})
    readonly property int selectedIndex: node ? node.selectedIndex : 0
    readonly property bool barHidden: {
        const tab = items[selectedIndex]
        return tab !== undefined && tab.screen !== undefined && tab.screen.hidesTabBar === true
    }
    readonly property real bottomInset: {
        const snap = screenModel.snapshot
        return snap && snap.safeArea ? snap.safeArea.bottom : 0
    }

    Item {
        id: content
        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
            bottom: bar.visible ? bar.top : parent.bottom
        }

        Repeater {
            model: tabs.items.length
            delegate: ScreenHost {
                required property int index
                anchors.fill: parent
                visible: index === tabs.selectedIndex
                node: tabs.items[index] ? tabs.items[index].screen : null
            }
        }
    }

    Rectangle {
        id: bar
        objectName: "tabBar"
        visible: !tabs.barHidden
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: tabs.look.height > 0 ? tabs.look.height : 49
        color: tabs.look.backgroundColor || Theme.color.background

        Row {
            id: row
            anchors { left: parent.left; right: parent.right; top: parent.top }
            // The items sit above the home-indicator area when the bar reaches into it.
            height: bar.height - tabs.bottomInset >= 44 ? bar.height - tabs.bottomInset : bar.height

            Repeater {
                model: tabs.items.length
                delegate: Item {
                    id: tabItem
                    required property int index
                    readonly property var item: tabs.items[index] || ({})
                    readonly property bool selected: index === tabs.selectedIndex
                    // An icon box of 44 points, less the item's inset on each side.
                    readonly property real iconSize: Math.max(12, 44 - 2 * (item.imageInset || 0))

                    objectName: "tab-" + index
                    width: row.width / Math.max(1, tabs.items.length)
                    height: row.height

                    Image {
                        id: icon
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: Math.max(4, (tabItem.height - tabItem.iconSize - title.height - 4) / 2)
                        width: tabItem.iconSize
                        height: tabItem.iconSize
                        sourceSize: Qt.size(tabItem.iconSize * 2, tabItem.iconSize * 2)
                        fillMode: Image.PreserveAspectFit
                        source: screenModel.imageUrl(tabItem.selected ? tabItem.item.selectedImage : tabItem.item.image)
                    }
                    Text {
                        id: title
                        anchors { horizontalCenter: parent.horizontalCenter; top: icon.bottom; topMargin: 4 }
                        width: parent.width - 4
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: tabItem.item.title || ""
                        color: tabItem.selected ? (tabs.look.selectedTitleColor || Theme.color.text)
                                                : (tabs.look.unselectedTitleColor || Theme.color.secondaryText)
                        font.pixelSize: Theme.fontSize.caption2
                        font.weight: Font.Medium
                    }
                    Tappable {
                        Accessible.name: tabItem.item.title || ""
                        onTapped: screenModel.gesture(tabs.node.id, "select", { index: tabItem.index })
                    }
                }
            }
        }
    }
}
