// The home catalogue: the banner carousel, the tag bar pinned under the status bar, the two-column
// grid of the selected tag's templates, the blur band behind the pinned bar and the no-network view.
// The carousel's pages, the tag cells and the templates are list models that change row by row, so
// a new cover or a new selection keeps every other cell and the scroll positions. The controller
// publishes every size; the view adds none of its own.
import QtQuick
import Lumora.Renderer

Rectangle {
    id: root

    // {"touchesEnabled", "layout", "carousel", "tagBar", "items", "scrollRequest", "noNetwork"};
    // carousel.pages, tagBar.cells and items are list models.
    property var state

    readonly property var lay: state.layout || ({})
    readonly property var carousel: state.carousel || ({})
    readonly property var tagBarState: state.tagBar || ({})
    readonly property var pages: carousel.pages || null
    readonly property int pageCount: pages ? pages.count : 0
    readonly property var tagCells: tagBarState.cells || null
    readonly property var items: state.items || null
    readonly property int itemCount: items ? items.count : 0
    readonly property var noNetwork: state.noNetwork || ({})

    readonly property real pageWidth: lay.screenWidth || width
    readonly property real headerHeight: lay.headerHeight
    readonly property real itemWidth: lay.itemWidth
    readonly property real itemHeight: lay.itemHeight
    readonly property real spacing: lay.itemSpacing
    readonly property real nameFontSize: lay.nameFontSize
    readonly property int rows: Math.ceil(itemCount / 2)
    readonly property real gridHeight: rows > 0 ? rows * (itemHeight + spacing) - spacing : 0
    property var lastScrollSerial: undefined

    function picture(entry) {
        return entry && entry.picture ? entry.picture
                                      : screenModel.imageUrl(entry && entry.placeholder ? entry.placeholder : "")
    }

    function honourScrollRequest() {
        const request = state.scrollRequest
        if (!request || request.serial === lastScrollSerial)
            return
        lastScrollSerial = request.serial
        // Not clamped to the content: the grid may just have been given its new templates.
        const target = Math.max(0, request.offsetY)
        if (request.animated) {
            scrollAnimation.to = target
            scrollAnimation.restart()
        } else {
            grid.contentY = target
        }
    }

    color: Theme.color.background
    onStateChanged: honourScrollRequest()
    Component.onCompleted: lastScrollSerial = state.scrollRequest ? state.scrollRequest.serial : undefined

    Flickable {
        id: grid
        objectName: "designGrid"
        anchors.fill: parent
        contentWidth: width
        contentHeight: root.headerHeight
                       + root.gridHeight
                       + root.lay.bottomInset
        boundsBehavior: Flickable.DragOverBounds

        NumberAnimation {
            id: scrollAnimation
            target: grid
            property: "contentY"
            duration: 300
            easing.type: Easing.InOutQuad
        }

        // The section header: the carousel and the band under it that holds the tag bar.
        Item {
            id: header
            width: root.pageWidth
            height: root.headerHeight

            ListView {
                id: carouselList
                objectName: "carousel"
                width: root.pageWidth
                height: root.lay.carouselHeight
                orientation: ListView.Horizontal
                snapMode: ListView.SnapOneItem
                highlightRangeMode: ListView.StrictlyEnforceRange
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                model: root.pages
                onMovementEnded: screen.gesture("carouselScrolled", { offsetX: contentX - originX,
                                                                      pageWidth: width })

                delegate: Item {
                    id: page
                    objectName: "carouselPage-" + index
                    required property int index
                    required property var row
                    width: carouselList.width
                    height: carouselList.height

                    Image {
                        objectName: "bannerImage"
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        source: root.picture(page.row)
                    }
                    Rectangle {
                        anchors.fill: parent
                        gradient: Gradient {
                            GradientStop { position: 0.0; color: Theme.color.shadeClear }
                            GradientStop { position: 0.55; color: Theme.color.shadeLight }
                            GradientStop { position: 1.0; color: Theme.color.shadeFull }
                        }
                    }
                    Text {
                        objectName: "bannerTitle"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: tryNow.top
                        anchors.leftMargin: root.carousel.titleInset
                        anchors.rightMargin: root.carousel.titleInset
                        anchors.bottomMargin: root.carousel.titleAboveButton
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: page.row.title
                        color: Theme.color.text
                        font.pixelSize: Theme.fontSize.title3
                        font.weight: Font.DemiBold
                    }
                    Rectangle {
                        id: tryNow
                        objectName: "tryNowButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: root.carousel.buttonBottom
                        width: root.carousel.buttonWidth
                        height: root.carousel.buttonHeight
                        radius: height / 2
                        color: tryNowTap.pressed ? Theme.color.accentPressed : Theme.color.accent
                        Text {
                            anchors.centerIn: parent
                            text: root.carousel.buttonTitle
                            color: Theme.color.text
                            font.pixelSize: Theme.fontSize.body
                            font.weight: Font.DemiBold
                        }
                        Tappable {
                            Accessible.name: root.carousel.buttonTitle || ""
                            id: tryNowTap
                            onTapped: screen.gesture("tryNow", { index: page.index })
                        }
                    }
                }
            }

            // The page indicator.
            Row {
                objectName: "pageIndicator"
                anchors.horizontalCenter: carouselList.horizontalCenter
                anchors.bottom: carouselList.bottom
                anchors.bottomMargin: Theme.spacing.medium
                spacing: 7
                visible: root.pageCount > 1
                Repeater {
                    model: root.pageCount
                    Rectangle {
                        required property int index
                        width: 7
                        height: 7
                        radius: Theme.radius.dot
                        color: index === root.carousel.currentPage ? Theme.color.foreground : Theme.color.pageDot
                    }
                }
            }
        }

        // Behind the pinned tag bar once the grid has scrolled far enough.
        Rectangle {
            objectName: "blurBand"
            y: grid.contentY
            z: 1
            width: grid.width
            height: root.lay.blurBandHeight
            visible: grid.contentY > root.lay.blurBandThreshold
            color: Theme.color.headerBand
        }

        // The tag bar moves with the header but never rises above tagViewY on the screen. It lies between
        // the header and the grid, so a screen reader and Tab reach it there too.
        ListView {
            id: tagBar
            objectName: "tagBar"
            x: 0
            y: Math.max(root.lay.tagViewY + grid.contentY, root.lay.tagBarContentY)
            z: 2
            width: grid.width
            height: root.lay.tagBarHeight
            orientation: ListView.Horizontal
            leftMargin: root.tagBarState.contentInset
            rightMargin: root.tagBarState.contentInset
            spacing: Theme.spacing.small
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.tagCells

            delegate: Rectangle {
                id: tagCell
                objectName: "tagCell-" + index
                required property int index
                required property var row
                y: (tagBar.height - height) / 2
                width: tagTitle.implicitWidth + 32
                height: 35
                radius: height / 2
                color: row.selected ? Theme.color.tagSelected : Theme.color.tag
                border.width: row.borderWidth
                border.color: Theme.color.foreground

                Text {
                    id: tagTitle
                    anchors.centerIn: parent
                    text: tagCell.row.title
                    color: tagCell.row.selected ? Theme.color.text : Theme.color.secondaryText
                    font.pixelSize: Theme.fontSize.subheadline
                    font.weight: tagCell.row.selected ? Font.DemiBold : Font.Normal
                }
                Tappable {
                    Accessible.name: tagCell.row.title || ""
                    onTapped: screen.gesture("selectTag", { index: tagCell.index })
                }
            }
        }

        // Two columns of templates under the header.
        Grid {
            objectName: "templateGrid"
            x: root.lay.sectionInset
            y: root.headerHeight
            columns: 2
            spacing: root.spacing
            Repeater {
                model: root.items
                delegate: Item {
                    id: cell
                    objectName: "templateCell-" + index
                    required property int index
                    required property var row
                    width: root.itemWidth
                    height: root.itemHeight

                    Image {
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize.width: root.itemWidth * 2
                        source: root.picture(cell.row)
                    }
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 44
                        gradient: Gradient {
                            GradientStop { position: 0.0; color: Theme.color.shadeClear }
                            GradientStop { position: 1.0; color: Theme.color.shadeStrong }
                        }
                    }
                    Text {
                        objectName: "templateName"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 10
                        text: cell.row.name
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.color.text
                        font.pixelSize: root.nameFontSize
                    }
                    // Rounded corners: the black page shows through outside the radius.
                    BorderImage {
                        anchors.fill: parent
                        source: screenModel.imageUrl("ic_design_corner_mask")
                        border { left: 16; top: 16; right: 16; bottom: 16 }
                    }
                    Tappable {
                        Accessible.name: cell.row.name || ""
                        onTapped: screen.gesture("selectTemplate", { index: cell.index })
                    }
                }
            }
        }

        // No template to show: covers the grid with a message and Retry.
        Rectangle {
            objectName: "noNetworkCover"
            width: grid.width
            height: grid.height
            y: grid.contentY
            color: Theme.color.background
            visible: noNetworkView.visible
        }
        Column {
            id: noNetworkView
            objectName: "noNetworkView"
            x: (root.pageWidth - width) / 2
            y: grid.contentY + Math.max(0, (grid.height - height) / 2)
            width: root.lay.noNetworkWidth
            spacing: Theme.spacing.large
            visible: root.noNetwork.hidden === false

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: root.noNetwork.title
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.title3
                font.weight: Font.DemiBold
            }
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 120
                height: 120
                sourceSize: Qt.size(240, 240)
                source: root.noNetwork.image ? screenModel.imageUrl(root.noNetwork.image) : ""
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: root.noNetwork.message
                color: Theme.color.text
                font.pixelSize: Theme.fontSize.body
                font.weight: Font.Medium
            }
            Rectangle {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 200)
                height: 45
                radius: height / 2
                color: retryTap.pressed ? Theme.color.retryPressed : "transparent"
                border.width: 1
                border.color: Theme.color.retry
                Text {
                    anchors.centerIn: parent
                    text: root.noNetwork.retryTitle
                    color: Theme.color.retry
                    font.pixelSize: Theme.fontSize.body
                    font.weight: Font.Medium
                }
                Tappable {
                    Accessible.name: root.noNetwork.retryTitle || ""
                    id: retryTap
                    onTapped: screen.gesture("retry", {})
                }
            }
        }
    }

    // The first moment after loading ignores touches.
    MouseArea {
        objectName: "touchBlocker"
        anchors.fill: parent
        visible: root.state.touchesEnabled === false
        preventStealing: true
    }
}
