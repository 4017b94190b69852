// What makes an item a control: a click of the left button anywhere on it, or Enter / Space while it
// has the keyboard focus, emits `tapped`. It is a MouseArea, so a press it takes stops there: nothing
// beneath it (another control, a screen under a sheet) sees the click. With `focusable`, Tab and
// Shift+Tab reach it in reading order and a ring shows where the focus is. A screen reader finds it as a
// button (or the role a view gives it) named by the view (`Accessible.name`), and its press action taps it.
import QtQuick
import Lumora.Renderer

MouseArea {
    id: area

    // Where the pointer was, in this area's coordinates (the centre when the keyboard pressed it).
    signal tapped(real x, real y)

    property bool focusable: true
    // The ring follows the control's own rounding where it has one.
    property real focusRadius: parent && parent.radius !== undefined ? parent.radius : 6

    anchors.fill: parent
    activeFocusOnTab: focusable && enabled && visible
    Accessible.role: Accessible.Button
    Accessible.focusable: focusable
    Accessible.ignored: !enabled || !visible
    Accessible.onPressAction: area.tapped(area.width / 2, area.height / 2)
    onClicked: (mouse) => area.tapped(mouse.x, mouse.y)

    // The display language's name for a control that shows no text: "back", "close", "share", "delete",
    // "removePhoto", "takePhoto" or "upFolder" (the window's "controlNames"); "" when the window has none.
    function controlName(role) {
        const names = screenModel.snapshot ? screenModel.snapshot.controlNames : undefined
        return names && names[role] ? names[role] : ""
    }

    // A control the keyboard reaches is scrolled into view in every list or page around it.
    onActiveFocusChanged: if (activeFocus) area.reveal()
    function reveal() {
        const margin = 12
        for (let p = area.parent; p; p = p.parent) {
            if (p.contentItem === undefined || p.contentY === undefined || p.flicking === undefined)
                continue
            const r = area.mapToItem(p.contentItem, 0, 0, area.width, area.height)
            if (p.contentHeight > p.height) {
                if (r.y < p.contentY)
                    p.contentY = Math.max(p.originY, r.y - margin)
                else if (r.y + r.height > p.contentY + p.height)
                    p.contentY = Math.min(p.originY + p.contentHeight - p.height, r.y + r.height - p.height + margin)
            }
            if (p.contentWidth > p.width) {
                if (r.x < p.contentX)
                    p.contentX = Math.max(p.originX, r.x - margin)
                else if (r.x + r.width > p.contentX + p.width)
                    p.contentX = Math.min(p.originX + p.contentWidth - p.width, r.x + r.width - p.width + margin)
            }
        }
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            area.tapped(area.width / 2, area.height / 2)
        }
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: area.focusRadius + 3
        color: "transparent"
        border.width: 2
        border.color: Theme.color.focusRing
        visible: area.activeFocus
    }
}
