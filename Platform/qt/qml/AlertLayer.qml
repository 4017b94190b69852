// Alerts: a centred dialog, or an action sheet at the bottom, over a dimmed window. Choosing an action
// hands its index to the model, which closes the alert and then runs the action's handler.
import QtQuick
import Lumora.Renderer

Item {
    id: alertLayer

    property var alerts: []

    component ActionButton: Rectangle {
        id: button
        property var alertId
        property int actionIndex
        property var action: ({})
        property bool sheet: false

        objectName: "alert-" + alertId + "-action-" + actionIndex
        height: sheet ? 57 : 44
        color: area.pressed ? Theme.color.alertPressed : "transparent"

        Text {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacing.small
            anchors.rightMargin: Theme.spacing.small
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: button.action.title || ""
            color: button.action.style === "destructive" ? Theme.color.alertDestructive : Theme.color.alertAction
            font.pixelSize: button.sheet ? 20 : 17
            font.weight: button.action.style === "cancel" ? Font.DemiBold : Font.Normal
        }
        Tappable {
            Accessible.name: button.action.title || ""
            id: area
            onTapped: screenModel.chooseAlertAction(button.alertId, button.actionIndex)
        }
    }

    component Separator: Rectangle {
        height: 1
        color: Theme.color.alertSeparator
    }

    Repeater {
        model: alertLayer.alerts
        delegate: Item {
            id: alert
            required property var modelData
            readonly property var actions: modelData.actions || []
            readonly property bool sheet: modelData.actionSheet === true
            readonly property bool sideBySide: !sheet && actions.length === 2
            // An action sheet shows its cancel action apart, at the bottom.
            readonly property int cancelIndex: sheet ? actions.findIndex(a => a.style === "cancel") : -1

            objectName: "alert-" + modelData.id
            width: alertLayer.width
            height: alertLayer.height

            Rectangle {
                anchors.fill: parent
                color: Theme.color.scrim
            }
            MouseArea {
                anchors.fill: parent
            }

            // The centred dialog.
            Rectangle {
                visible: !alert.sheet
                anchors.centerIn: parent
                width: 270
                height: dialogColumn.height
                radius: Theme.radius.dialog
                color: Theme.color.alertBackground
                clip: true

                Column {
                    id: dialogColumn
                    width: parent.width

                    Item {
                        width: parent.width
                        height: texts.height + 40
                        Column {
                            id: texts
                            anchors.centerIn: parent
                            width: parent.width - 32
                            spacing: Theme.spacing.tiny
                            Text {
                                width: parent.width
                                visible: text !== ""
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                text: alert.modelData.title || ""
                                color: Theme.color.text
                                font.pixelSize: Theme.fontSize.headline
                                font.weight: Font.DemiBold
                            }
                            Text {
                                width: parent.width
                                visible: text !== ""
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                text: alert.modelData.message || ""
                                color: Theme.color.text
                                font.pixelSize: Theme.fontSize.footnote
                            }
                        }
                    }
                    Separator {
                        width: parent.width
                        visible: alert.actions.length > 0
                    }
                    Row {
                        visible: alert.sideBySide
                        width: parent.width
                        Repeater {
                            model: alert.sideBySide ? alert.actions.length : 0
                            delegate: ActionButton {
                                required property int index
                                width: alert.sideBySide ? parent.width / 2 : 0
                                alertId: alert.modelData.id
                                actionIndex: index
                                action: alert.actions[index]
                            }
                        }
                    }
                    Repeater {
                        model: alert.sideBySide ? 0 : (alert.sheet ? 0 : alert.actions.length)
                        delegate: Column {
                            required property int index
                            width: dialogColumn.width
                            Separator {
                                width: parent.width
                                visible: index > 0
                            }
                            ActionButton {
                                width: parent.width
                                alertId: alert.modelData.id
                                actionIndex: index
                                action: alert.actions[index]
                            }
                        }
                    }
                }
            }

            // The action sheet.
            Column {
                visible: alert.sheet
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
                anchors.bottomMargin: 8 + (screenModel.snapshot && screenModel.snapshot.safeArea
                                           ? screenModel.snapshot.safeArea.bottom : 0)
                spacing: Theme.spacing.small

                Rectangle {
                    width: parent.width
                    height: sheetColumn.height
                    radius: Theme.radius.dialog
                    color: Theme.color.alertBackground
                    clip: true

                    Column {
                        id: sheetColumn
                        width: parent.width

                        Item {
                            width: parent.width
                            visible: !!(alert.modelData.title || alert.modelData.message)
                            height: visible ? sheetTexts.height + 28 : 0
                            Column {
                                id: sheetTexts
                                anchors.centerIn: parent
                                width: parent.width - 32
                                spacing: Theme.spacing.tiny
                                Text {
                                    width: parent.width
                                    visible: text !== ""
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.Wrap
                                    text: alert.modelData.title || ""
                                    color: Theme.color.secondaryText
                                    font.pixelSize: Theme.fontSize.footnote
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    width: parent.width
                                    visible: text !== ""
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.Wrap
                                    text: alert.modelData.message || ""
                                    color: Theme.color.secondaryText
                                    font.pixelSize: Theme.fontSize.footnote
                                }
                            }
                        }
                        Repeater {
                            model: alert.sheet ? alert.actions.length : 0
                            delegate: Column {
                                required property int index
                                width: sheetColumn.width
                                visible: index !== alert.cancelIndex
                                Separator {
                                    width: parent.width
                                    visible: index > 0 || !!(alert.modelData.title || alert.modelData.message)
                                }
                                ActionButton {
                                    width: parent.width
                                    sheet: true
                                    alertId: alert.modelData.id
                                    actionIndex: index
                                    action: alert.actions[index]
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    visible: alert.cancelIndex >= 0
                    width: parent.width
                    height: 57
                    radius: Theme.radius.dialog
                    color: Theme.color.alertBackground
                    clip: true

                    ActionButton {
                        anchors.fill: parent
                        sheet: true
                        alertId: alert.modelData.id
                        actionIndex: alert.cancelIndex
                        action: alert.cancelIndex >= 0 ? alert.actions[alert.cancelIndex] : ({})
                    }
                }
            }
        }
    }
}
