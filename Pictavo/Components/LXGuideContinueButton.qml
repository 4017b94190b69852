// The onboarding's Continue button: a 20-point medium white title on violet, corners rounded by 12
// points, the push arrow inside at the right; `loading` puts a 40-point spinner on it and clears
// the title. Right to left, the arrow is at the left and points left.
import QtQuick
import QtQuick.Controls
import Lumora.Renderer

Rectangle {
    id: button

    property string title: ""
    property bool loading: false
    signal tapped()

    objectName: "guideContinue"
    height: 56
    radius: Theme.radius.control
    color: tap.pressed ? Theme.color.accentPressed : Theme.color.accent

    Text {
        anchors.centerIn: parent
        text: button.title
        color: button.loading ? "transparent" : Theme.color.text
        font.pixelSize: Theme.fontSize.title3
        font.weight: Font.Medium
    }
    // At the trailing edge, pointing the way the page reads (mirrored right to left).
    Image {
        objectName: "guideContinueArrow"
        mirror: LayoutMirroring.enabled
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        sourceSize.width: 48
        sourceSize.height: 48
        source: screenModel.imageUrl("ic_arrow_push")
        visible: !button.loading
    }
    BusyIndicator {
        objectName: "guideSpinner"
        anchors.centerIn: parent
        height: 40
        width: 40
        running: button.loading
        palette.dark: Theme.color.foreground
        visible: button.loading
    }
    Tappable {
        Accessible.name: button.title
        id: tap
        onTapped: button.tapped()
    }
}
