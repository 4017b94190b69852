// The baby creation screen, scrolling: the parents' photo slots, the baby's gender, the ethnicity
// grid and Continue.
import QtQuick
import Lumora.Renderer
import "../Components"

Rectangle {
    id: root

    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0
    readonly property real bottomInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.bottom : 0
    readonly property real slotWidth: (width - 32 - 16) / 2
    readonly property var ethnicity: state.ethnicityView || ({})

    color: Theme.color.background

    // "#RRGGBB" at an opacity, as "#AARRGGBB".
    function withAlpha(hex, alpha) {
        const a = Math.round((alpha === undefined ? 1 : alpha) * 255).toString(16)
        return "#" + (a.length < 2 ? "0" + a : a) + hex.substring(1)
    }

    LXTemplateNavBar {
        id: navBar
        anchors.left: parent.left
        anchors.right: parent.right
        barState: root.state.navBar || ({})
        topInset: root.topInset
        onBack: screen.gesture("back", {})
    }

    Flickable {
        objectName: "scrollView"
        anchors.top: navBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: content.height + root.bottomInset + 24
        clip: true

        Column {
            id: content
            x: 16
            y: 16
            width: root.width - 32
            spacing: 14

            LXTemplateSectionTitle {
                icon: root.state.addPhotosIcon
                text: root.state.addPhotosTitle
            }
            Row {
                spacing: Theme.spacing.large
                LXTemplatePhotoSlot {
                    objectName: "fatherAddView"
                    width: root.slotWidth
                    height: root.slotWidth * 1.1
                    slotState: root.state.fatherAddView || ({})
                    onAdd: screen.gesture("addFather", {})
                    onRemove: screen.gesture("deleteFather", {})
                }
                LXTemplatePhotoSlot {
                    objectName: "motherAddView"
                    width: root.slotWidth
                    height: root.slotWidth * 1.1
                    slotState: root.state.motherAddView || ({})
                    onAdd: screen.gesture("addMother", {})
                    onRemove: screen.gesture("deleteMother", {})
                }
            }
            Item { width: 1; height: 4 }
            LXTemplateSectionTitle {
                icon: root.state.genderIcon
                text: root.state.genderTitle
            }
            Row {
                spacing: 10
                Repeater {
                    model: root.state.genderButtons || []
                    delegate: Rectangle {
                        id: genderButton
                        required property var modelData
                        required property int index
                        objectName: "genderButton-" + index
                        width: (content.width - 20) / 3
                        height: 48
                        radius: Theme.radius.control
                        color: "transparent"
                        border.width: 1
                        border.color: root.withAlpha(modelData.borderColor, modelData.borderOpacity)
                        Rectangle {
                            anchors.fill: parent
                            radius: parent.radius
                            color: genderButton.modelData.backgroundColor === "transparent" ? "transparent" : genderButton.modelData.backgroundColor
                            opacity: genderButton.modelData.backgroundOpacity
                        }
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 20
                                height: 20
                                source: genderButton.modelData.icon ? screenModel.imageUrl(genderButton.modelData.icon) : ""
                                sourceSize: Qt.size(40, 40)
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: genderButton.modelData.title
                                color: genderButton.modelData.textColor
                                font.pixelSize: Theme.fontSize.callout
                                font.weight: Font.Medium
                            }
                        }
                        Tappable {
                            Accessible.name: genderButton.modelData.title || ""
                            onTapped: screen.gesture("selectGender", { index: genderButton.index })
                        }
                    }
                }
            }
            Item { width: 1; height: 4 }
            LXTemplateSectionTitle {
                icon: root.ethnicity.icon
                text: root.ethnicity.title
            }
            Grid {
                objectName: "ethnicityView"
                x: root.ethnicity.sideInset - 16
                columns: 2
                rowSpacing: root.ethnicity.rowSpacing
                columnSpacing: root.ethnicity.columnSpacing
                Repeater {
                    model: root.ethnicity.cells || []
                    delegate: Rectangle {
                        id: cell
                        required property var modelData
                        required property int index
                        objectName: "ethnicityCell-" + index
                        width: (root.width - 48) / 2
                        height: root.ethnicity.cellHeight
                        radius: Theme.radius.control
                        color: "transparent"
                        border.width: 1
                        border.color: root.withAlpha(modelData.borderColor, modelData.borderOpacity)
                        Rectangle {
                            anchors.fill: parent
                            radius: parent.radius
                            color: cell.modelData.backgroundColor === "transparent" ? "transparent" : cell.modelData.backgroundColor
                            opacity: cell.modelData.backgroundOpacity
                        }
                        Text {
                            anchors.centerIn: parent
                            text: cell.modelData.label
                            color: cell.modelData.textColor
                            font.pixelSize: Theme.fontSize.callout
                            font.weight: Font.Medium
                        }
                        Tappable {
                            Accessible.name: cell.modelData.label || ""
                            onTapped: screen.gesture("selectEthnicity", { index: cell.index })
                        }
                    }
                }
            }
            Item { width: 1; height: 12 }
            LXTemplateContinueButton {
                objectName: "generateBtn"
                x: 8
                width: content.width - 16
                scale375: root.width / 375
                title: root.state.continueTitle
                onTapped: screen.gesture("continue", {})
            }
        }
    }
}
