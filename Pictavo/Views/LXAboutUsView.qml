// About Us: the logo, the application's name and its version. One tap arms the hidden diagnostics, a
// triple tap then opens them.
import QtQuick
import Lumora.Renderer
import "../Components"

Rectangle {
    id: root

    // {"title", "logo", "name", "version"}
    property var state
    property var screenId
    readonly property real topInset: screenModel.snapshot && screenModel.snapshot.safeArea ? screenModel.snapshot.safeArea.top : 0

    color: Theme.color.background

    LXMoreNavBar {
        id: navBar
        anchors.left: parent.left
        anchors.right: parent.right
        title: root.state.title
        topInset: root.topInset
        onBack: screen.gesture("back", {})
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: navBar.bottom
        anchors.topMargin: 72
        spacing: 14

        Item {
            objectName: "aboutLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            Rectangle {
                id: mask
                anchors.fill: parent
                radius: Theme.radius.control
                clip: true
                color: "transparent"
                Image {
                    anchors.fill: parent
                    source: root.state.logo ? screenModel.imageUrl(root.state.logo) : ""
                    sourceSize: Qt.size(192, 192)
                }
            }
            Tappable {
                Accessible.name: "Lumora"
                id: logoTap
                // Taps in a row, each within the system's double-click interval of the last.
                property int taps: 0
                Timer {
                    id: tapWindow
                    interval: Qt.styleHints.mouseDoubleClickInterval
                }
                onTapped: {
                    logoTap.taps = tapWindow.running ? logoTap.taps + 1 : 1
                    tapWindow.restart()
                    if (logoTap.taps === 1)
                        screen.gesture("tap", {})
                    else if (logoTap.taps === 3)
                        screen.gesture("tripleTap", {})
                }
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.state.name
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.title2
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "aboutVersion"
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: root.state.version
            color: Theme.color.text
            font.pixelSize: Theme.fontSize.subheadline
        }
    }
}
