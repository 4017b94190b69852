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

    color: "black"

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
        anchors.topMargin: 16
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
                spacing: 8
                Text {
                    text: field.entry.label
                    color: "white"
                    font.pixelSize: 15
                    font.weight: Font.Medium
                }
                TextField {
                    objectName: "ticketField-" + field.entry.key
                    Accessible.name: field.entry.label || ""
                    width: parent.width
                    height: 46
                    text: field.entry.text
                    placeholderText: field.entry.placeholder
                    placeholderTextColor: "#6E6D73"
                    color: "white"
                    font.pixelSize: 15
                    leftPadding: 14
                    background: Rectangle {
                        radius: 12
                        color: "#1A191D"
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
        color: submitTap.pressed ? "#5B34E8" : "#7451F6"
        Text {
            anchors.centerIn: parent
            text: root.state.submit
            color: "white"
            font.pixelSize: 17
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
