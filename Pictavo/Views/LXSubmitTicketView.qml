// The ticket form: three labelled fields and Submit. Each edit is sent as "edit" with the field and
// its text; a tap outside the fields ends editing.
import QtQuick
import QtQuick.Controls.Basic
import Lumora.Renderer
import "../Components"

Rectangle {
    id: root

    // {"title", "fields": [{"key", "label", "placeholder", "text"}], "submit"}
    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0

    color: Theme.color.background

    Tappable {
        Accessible.ignored: true
        focusable: false
        onTapped: root.forceActiveFocus()
    }

    LXMoreNavBar {
        id: navBar
        anchors.left: parent.left
        anchors.right: parent.right
        title: root.state.title
        topInset: root.topInset
        onBack: screen.gesture("back", {})
    }

    Column {
        id: form
        anchors.top: navBar.bottom
        anchors.topMargin: Theme.spacing.large
        x: 16
        width: root.width - 32
        spacing: 18

        // The model is the number of fields, not the list itself: every edit republishes the state,
        // and a new list would rebuild the fields and take the focus from the one being typed in.
        Repeater {
            model: root.state.fields ? root.state.fields.length : 0
            delegate: Column {
                id: field
                required property int index
                readonly property var entry: (root.state.fields || [])[index] || ({})
                width: form.width
                spacing: Theme.spacing.small
                Text {
                    text: field.entry.label
                    color: Theme.color.text
                    font.pixelSize: Theme.fontSize.callout
                    font.weight: Font.Medium
                }
                TextField {
                    objectName: "ticketField-" + field.entry.key
                    Accessible.name: field.entry.label || ""
                    width: parent.width
                    height: 46
                    text: field.entry.text
                    placeholderText: field.entry.placeholder
                    placeholderTextColor: Theme.color.placeholderText
                    color: Theme.color.text
                    font.pixelSize: Theme.fontSize.callout
                    leftPadding: 14
                    background: Rectangle {
                        radius: Theme.radius.control
                        color: Theme.color.cell
                    }
                    onTextEdited: screen.gesture("edit", {"field": field.entry.key, "text": text})
                    // Enter moves to the next field, and in the last one sends the form.
                    onAccepted: {
                        if (field.index === (root.state.fields || []).length - 1) {
                            root.forceActiveFocus()
                            screen.gesture("submit", {})
                        } else {
                            nextItemInFocusChain(true).forceActiveFocus()
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "ticketSubmit"
        anchors.top: form.bottom
        anchors.topMargin: 32
        x: 16
        width: root.width - 32
        height: 52
        radius: 26
        color: submitTap.pressed ? Theme.color.accentPressedDeep : Theme.color.accent
        Text {
            anchors.centerIn: parent
            text: root.state.submit
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.headline
            font.weight: Font.DemiBold
        }
        Tappable {
            Accessible.name: root.state.submit || ""
            id: submitTap
            onTapped: {
                root.forceActiveFocus()
                screen.gesture("submit", {})
            }
        }
    }
}
