// The top bar of the More tab's pages: the "ic_base_pop_btn" back button and the title (18, medium).
import QtQuick
import Lumora.Renderer

Item {
    id: bar

    property string title: ""
    property string backImage: "ic_base_pop_btn"
    property real topInset: 0
    signal back()

    height: topInset + 44

    Item {
        objectName: "moreBackButton"
        x: 8
        y: bar.topInset
        width: 44
        height: 44
        Image {
            anchors.centerIn: parent
            width: 28
            height: 28
            source: screenModel.imageUrl(bar.backImage)
            sourceSize: Qt.size(56, 56)
            mirror: bar.LayoutMirroring.enabled
        }
        Tappable {
            Accessible.name: controlName("back")
            onTapped: bar.back()
        }
    }
    Text {
        objectName: "moreNavTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        y: bar.topInset
        height: 44
        verticalAlignment: Text.AlignVCenter
        text: bar.title
        color: Theme.color.text
        font.pixelSize: Theme.fontSize.emphasis
        font.weight: Font.Medium
    }
}
