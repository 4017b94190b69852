// An icon and a section heading of the creation screens.
import QtQuick

Row {
    id: heading

    property string icon: ""
    property string text: ""

    spacing: 8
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
        color: "white"
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
}
