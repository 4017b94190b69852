// The Board: the title and the 30-day note, then one scrolling collection with the rows of running
// and failed tasks on top and the two-column grid of finished covers below, the pull-to-refresh
// header above it and the load-more footer under it; the empty state lies inside the collection.
// Rows and tiles are list models keyed by task, and the grid builds only the tiles in view (it
// tells the screen which, so only those hold their covers). Pull to refresh works with a mouse
// drag, a touchpad or a wheel at the top, and F5 / Ctrl+R; a long press works with a held button.
import QtQuick
import Lumora.Renderer
import "../Components"

Rectangle {
    id: root

    // {"title", "note", "noteColor", "titleFontSize", "noteFontSize", "layout", "header", "footer",
    //  "editing", "rows", "tiles", "tileStyle", "empty", "network"}; rows and tiles are list models.
    property var state

    readonly property var lay: state.layout || ({})
    readonly property var insets: lay.sectionInsets
    readonly property var headerState: state.header || ({})
    readonly property var footerState: state.footer || ({})
    readonly property var tileStyle: state.tileStyle || ({})
    readonly property var emptyState: state.empty || ({})
    readonly property var networkState: state.network || ({})
    readonly property var rows: state.rows || null
    readonly property int rowCount: rows ? rows.count : 0
    readonly property var tiles: state.tiles || null
    readonly property real spacing: lay.lineSpacing
    readonly property real tileWidth: lay.tileWidth
    readonly property real tileHeight: lay.tileHeight
    readonly property bool refreshing: headerState.state === "refreshing"
    readonly property real triggerDistance: headerState.triggerDistance
    // How far the collection is pulled down past its top (drag, touchpad or wheel).
    readonly property real pullDistance: Math.max(0, -(board.contentY - board.originY) - board.topMargin)
                                         + wheelPull
    property real wheelPull: 0
    // The user has scrolled away from the top; until then the collection keeps its top in view as
    // the rows above the grid come and go.
    property bool awayFromTop: false
    property string lastInView: ""

    function picture(entry) {
        return entry && entry.picture ? entry.picture
                                      : screenModel.imageUrl(entry && entry.placeholder ? entry.placeholder : "")
    }

    function reportTilesInView() {
        const cellHeight = root.tileHeight + root.spacing
        if (cellHeight <= 0)
            return
        const headerHeight = board.headerItem ? board.headerItem.height : 0
        const top = board.contentY - board.originY - headerHeight
        const first = Math.max(0, Math.floor(top / cellHeight)) * 2
        const count = (Math.ceil(board.height / cellHeight) + 1) * 2
        const key = first + ":" + count
        if (key !== lastInView) {
            lastInView = key
            screen.gesture("tilesInView", { first: first, count: count })
        }
    }

    function reportPull(distance) {
        const pulled = distance >= root.triggerDistance
        if (pulled !== (root.headerState.state === "pulling") && !root.refreshing)
            screen.gesture("pull", { distance: distance })
    }

    color: Theme.color.background

    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: root.visible
        onActivated: screen.gesture("refresh", {})
    }

    Text {
        id: title
        objectName: "boardTitle"
        x: 16
        y: root.lay.statusBarHeight + 16
        text: root.state.title
        color: Theme.color.text
        font.pixelSize: root.state.titleFontSize
        font.weight: Font.Bold
    }
    Text {
        id: note
        objectName: "boardNote"
        anchors.top: title.bottom
        anchors.topMargin: Theme.spacing.small
        x: 16
        width: root.width - 32
        wrapMode: Text.WordWrap
        text: root.state.note
        color: root.state.noteColor
        font.pixelSize: root.state.noteFontSize
    }

    // The pull-to-refresh header: in the gap a pull opens at the collection's top, and while
    // refreshing in the room the collection makes for it above itself.
    Row {
        id: refreshHeader
        objectName: "refreshHeader"
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.refreshing ? board.y - (root.triggerDistance + height) / 2
                           : board.y + Math.max(0, Math.min(root.pullDistance, root.triggerDistance) - height) / 2
        height: 24
        spacing: Theme.spacing.small
        visible: root.refreshing || root.pullDistance > 4
        z: 1

        Item {
            id: spinner
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            visible: root.refreshing
            Repeater {
                model: 8
                Rectangle {
                    required property int index
                    x: 9 + 7 * Math.cos(index * Math.PI / 4)
                    y: 8 + 7 * Math.sin(index * Math.PI / 4)
                    width: 3
                    height: 3
                    radius: 1.5
                    color: root.headerState.spinnerColor
                    opacity: 0.25 + index / 10
                }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: spinner.visible
            }
        }
        Text {
            objectName: "refreshText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.headerState.text
            color: root.headerState.textColor
            font.pixelSize: Theme.fontSize.footnote
        }
    }

    GridView {
        id: board
        objectName: "boardCollection"
        anchors.top: note.bottom
        anchors.topMargin: 12 + (root.refreshing ? root.triggerDistance : 0)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // The right inset comes from the cells' spacing, so two columns fit.
        leftMargin: root.insets.left
        cellWidth: root.tileWidth + root.lay.itemSpacing
        cellHeight: root.tileHeight + root.spacing
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        cacheBuffer: root.tileHeight * 2
        model: root.tiles
        reuseItems: true

        Behavior on anchors.topMargin { NumberAnimation { duration: 200 } }

        onContentYChanged: {
            root.reportTilesInView()
            if (dragging)
                root.reportPull(root.pullDistance)
            if (!root.footerState.hidden && !root.footerState.refreshing && footerItem
                    && contentY + height >= footerItem.y + footerItem.height / 2 && contentHeight > height)
                screen.gesture("loadMore", {})
        }
        onHeightChanged: root.reportTilesInView()
        onMovementEnded: root.awayFromTop = !atYBeginning
        onDraggingChanged: {
            if (!dragging) {
                root.reportPull(root.pullDistance)
                screen.gesture("release", {})
            }
        }

        // Section 0: the rows of tasks still running or failed.
        header: Item {
            id: rowsSection
            width: board.width - board.leftMargin - board.rightMargin
            height: root.insets.top + rowsColumn.height + root.insets.bottom
                    - (root.rowCount === 0 ? root.insets.bottom : 0)
            onHeightChanged: {
                if (!root.awayFromTop && !board.dragging)
                    Qt.callLater(board.positionViewAtBeginning)
            }

            Column {
                id: rowsColumn
                y: root.insets.top
                spacing: root.spacing
                Repeater {
                    model: root.rows
                    delegate: Item {
                        id: rowItem
                        objectName: "boardRow-" + index
                        required property int index
                        required property var row
                        width: root.lay.rowWidth
                        height: root.lay.rowHeight

                        Image {
                            anchors.fill: parent
                            visible: rowItem.row.cell === "generating"
                            source: rowItem.row.background ? screenModel.imageUrl(rowItem.row.background) : ""
                            sourceSize: Qt.size(width * 2, height * 2)
                        }
                        Rectangle {
                            anchors.fill: parent
                            visible: rowItem.row.cell === "failed"
                            color: "transparent"
                            radius: visible ? rowItem.row.cornerRadius : 0
                            border.width: visible ? rowItem.row.borderWidth : 0
                            border.color: visible ? rowItem.row.borderColor : "transparent"
                        }
                        // A task neither running nor failed is drawn as a finished tile.
                        Image {
                            anchors.fill: parent
                            visible: rowItem.row.cell === "successed"
                            fillMode: Image.PreserveAspectCrop
                            source: visible ? root.picture(rowItem.row) : ""
                        }
                        LXRoundedImage {
                            objectName: "rowCover"
                            visible: rowItem.row.cell !== "successed"
                            x: root.lay.cover.leading
                            anchors.verticalCenter: parent.verticalCenter
                            width: root.lay.cover.width
                            height: root.lay.cover.height
                            radius: root.lay.cover.cornerRadius
                            source: visible ? root.picture(rowItem.row) : ""
                        }
                        Column {
                            visible: rowItem.row.cell !== "successed"
                            x: 46
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - x - 60
                            spacing: 2
                            Text {
                                objectName: "rowName"
                                width: parent.width
                                elide: Text.ElideRight
                                text: visible ? rowItem.row.name : ""
                                color: Theme.color.text
                                font.pixelSize: Theme.fontSize.caption
                                font.weight: Font.DemiBold
                            }
                            Text {
                                objectName: "rowDescription"
                                width: parent.width
                                elide: Text.ElideRight
                                text: visible ? rowItem.row.description : ""
                                color: visible ? rowItem.row.descriptionColor : "transparent"
                                font.pixelSize: Theme.fontSize.micro
                            }
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.rightMargin: Theme.spacing.medium
                            anchors.verticalCenter: parent.verticalCenter
                            visible: rowItem.row.cell === "generating"
                            text: visible ? rowItem.row.percent : ""
                            color: Theme.color.text
                            font.pixelSize: Theme.fontSize.body
                            font.weight: Font.DemiBold
                        }
                        Rectangle {
                            anchors.fill: parent
                            visible: rowItem.row.cell === "successed" && rowItem.row.editing === true
                            color: root.tileStyle.veilColor
                        }
                        Tappable {
                            // A running or failed task is read with what its row says of it.
                            Accessible.name: rowItem.row.cell === "successed" ? (rowItem.row.name || "")
                                             : [rowItem.row.name, rowItem.row.description].filter(t => !!t).join(", ")
                            onTapped: screen.gesture("select", { section: 0, row: rowItem.index })
                            onPressAndHold: screen.gesture("longPress", { section: 0, row: rowItem.index })
                            // The keyboard's long press: Delete shows the delete buttons.
                            Keys.onDeletePressed: screen.gesture("longPress", { section: 0, row: rowItem.index })
                        }
                        Item {
                            objectName: "rowDelete"
                            visible: rowItem.row.cell === "failed"
                                     || (rowItem.row.cell === "successed" && rowItem.row.editing === true)
                            anchors.right: parent.right
                            width: rowItem.row.cell === "failed" ? rowItem.row.deleteWidth : root.tileStyle.deleteSize
                            height: parent.height
                            Image {
                                anchors.fill: parent
                                anchors.margins: rowItem.row.cell === "failed" ? rowItem.row.deleteInset : root.tileStyle.deleteInset
                                fillMode: Image.PreserveAspectFit
                                source: screenModel.imageUrl(rowItem.row.deleteImage || root.tileStyle.deleteImage)
                            }
                            Tappable {
                                Accessible.name: controlName("delete")
                                onTapped: screen.gesture("delete", { section: 0, row: rowItem.index })
                            }
                        }
                    }
                }
            }
        }

        // Section 1: the finished tasks' covers.
        delegate: Item {
            id: tile
            objectName: "boardTile-" + index
            required property int index
            required property var row
            width: board.cellWidth
            height: board.cellHeight

            Item {
                width: root.tileWidth
                height: root.tileHeight

                Image {
                    anchors.fill: parent
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    source: tile.row.picture ? tile.row.picture
                                             : screenModel.imageUrl(root.tileStyle.placeholder)
                }
                Rectangle {
                    anchors.fill: parent
                    visible: tile.row.editing === true
                    color: root.tileStyle.veilColor
                }
                // Rounded corners: the black page shows through outside the radius.
                BorderImage {
                    anchors.fill: parent
                    source: screenModel.imageUrl("ic_board_corner_mask")
                    border { left: 12; top: 12; right: 12; bottom: 12 }
                }
                Tappable {
                    Accessible.name: tile.row.name || ""
                    onTapped: screen.gesture("select", { section: 1, row: tile.index })
                    onPressAndHold: screen.gesture("longPress", { section: 1, row: tile.index })
                    // The keyboard's long press: Delete shows the delete buttons.
                    Keys.onDeletePressed: screen.gesture("longPress", { section: 1, row: tile.index })
                }
                Item {
                    objectName: "tileDelete"
                    visible: tile.row.editing === true
                    anchors.right: parent.right
                    anchors.top: parent.top
                    width: root.tileStyle.deleteSize
                    height: width
                    Image {
                        anchors.fill: parent
                        anchors.margins: root.tileStyle.deleteInset
                        fillMode: Image.PreserveAspectFit
                        source: screenModel.imageUrl(root.tileStyle.deleteImage)
                    }
                    Tappable {
                        Accessible.name: controlName("delete")
                        onTapped: screen.gesture("delete", { section: 1, row: tile.index })
                    }
                }
            }
        }

        // The load-more footer.
        footer: Item {
            objectName: "loadMoreFooter"
            width: board.width - board.leftMargin - board.rightMargin - root.spacing
            height: root.footerState.hidden === false ? root.footerState.height : root.insets.bottom
            Text {
                anchors.centerIn: parent
                visible: root.footerState.hidden === false
                text: root.footerState.text
                color: Theme.color.secondaryText
                font.pixelSize: Theme.fontSize.footnote
            }
            Tappable {
                Accessible.name: root.footerState.text || ""
                enabled: root.footerState.hidden === false
                onTapped: screen.gesture("loadMore", {})
            }
        }

        // A touchpad or wheel at the top pulls the collection too; a pause lets it go.
        MouseArea {
            parent: board
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            onWheel: (wheel) => {
                const delta = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 4
                if (board.atYBeginning && (delta > 0 || root.wheelPull > 0) && !root.refreshing) {
                    root.wheelPull = Math.max(0, root.wheelPull + delta)
                    root.reportPull(root.pullDistance)
                    wheelRelease.restart()
                    wheel.accepted = true
                } else {
                    wheel.accepted = false
                }
            }
        }
        Timer {
            id: wheelRelease
            interval: 250
            onTriggered: {
                screen.gesture("release", {})
                root.wheelPull = 0
            }
        }

        // The empty state, inside the collection.
        Rectangle {
            objectName: "emptyView"
            parent: board
            anchors.fill: parent
            anchors.topMargin: board.topMargin
            color: Theme.color.background
            visible: root.emptyState.hidden === false

            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: Theme.spacing.medium
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 160
                    height: 160
                    sourceSize: Qt.size(320, 320)
                    source: root.emptyState.image ? screenModel.imageUrl(root.emptyState.image) : ""
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.emptyState.heading
                    color: Theme.color.text
                    font.pixelSize: Theme.fontSize.emphasis
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: root.emptyState.line
                    color: root.emptyState.lineColor
                    font.pixelSize: Theme.fontSize.body
                }
                Item { width: 1; height: 12 }
                Rectangle {
                    objectName: "generateButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, 220)
                    height: root.emptyState.buttonHeight
                    radius: root.emptyState.buttonCornerRadius
                    color: generateTap.pressed ? Theme.color.accentPressed : root.emptyState.buttonColor
                    Text {
                        anchors.centerIn: parent
                        text: root.emptyState.buttonTitle
                        color: Theme.color.text
                        font.pixelSize: Theme.fontSize.emphasis
                        font.weight: Font.DemiBold
                    }
                    Tappable {
                        Accessible.name: root.emptyState.buttonTitle || ""
                        id: generateTap
                        onTapped: screen.gesture("generate", {})
                    }
                }
            }
        }

        // The network state: the list could not be read. Shown in place of the empty state.
        Rectangle {
            objectName: "networkView"
            parent: board
            anchors.fill: parent
            color: Theme.color.background
            visible: root.networkState.hidden === false

            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: Theme.spacing.large
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: root.networkState.title
                    color: Theme.color.text
                    font.pixelSize: Theme.fontSize.title3
                    font.weight: Font.DemiBold
                }
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 120
                    height: 120
                    sourceSize: Qt.size(240, 240)
                    source: root.networkState.image ? screenModel.imageUrl(root.networkState.image) : ""
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: root.networkState.message
                    color: Theme.color.text
                    font.pixelSize: Theme.fontSize.body
                }
                Rectangle {
                    objectName: "boardRetryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, 200)
                    height: 45
                    radius: height / 2
                    color: boardRetryTap.pressed ? Theme.color.retryPressed : "transparent"
                    border.width: 1
                    border.color: Theme.color.retry
                    Text {
                        anchors.centerIn: parent
                        text: root.networkState.retryTitle
                        color: Theme.color.retry
                        font.pixelSize: Theme.fontSize.body
                    }
                    Tappable {
                        Accessible.name: root.networkState.retryTitle || ""
                        id: boardRetryTap
                        onTapped: screen.gesture("retry", {})
                    }
                }
            }
        }
    }
}
