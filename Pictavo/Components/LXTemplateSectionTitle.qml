// An icon and a section heading of the creation screens.
import QtQuick
import Lumora.Renderer

Row {
    id: heading

    property string icon: ""
    property string text: ""

    spacing: Theme.spacing.small
    height: 26
    Image {
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        source: heading.icon !== "" ? screenModel.imageUrl(heading.icon) : ""
        sourceSize: Qt.size(40, 40)
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: heading.text
        color: Theme.color.text
        font.pixelSize: Theme.fontSize.emphasis
        font.weight: Font.DemiBold
    }
}
