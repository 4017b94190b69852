// The top bar of the photo guide and the creation screens: back button, title and the two step bars.
import QtQuick
import Lumora.Renderer

Item {
    id: bar

    // {"title", "accentColor", "stepCornerRadius", "step1Opacity", "step2Opacity"}
    property var barState: ({})
    property real topInset: 0
    signal back()

    height: topInset + 44 + 14

    Item {
        objectName: "templateBackButton"
        x: 4
        y: bar.topInset
        width: 44
        height: 44
        Image {
            anchors.centerIn: parent
            width: 24
            height: 24
            source: screenModel.imageUrl("ic_base_back")
            sourceSize: Qt.size(48, 48)
            mirror: bar.LayoutMirroring.enabled
        }
        Tappable {
            Accessible.name: controlName("back")
            onTapped: bar.back()
        }
    }
    Text {
        objectName: "templateNavTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        y: bar.topInset
        height: 44
        verticalAlignment: Text.AlignVCenter
        text: bar.barState.title
        color: Theme.color.text
        font.pixelSize: Theme.fontSize.headline
        font.weight: Font.DemiBold
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        y: bar.topInset + 44 + 4
        spacing: 6
        Repeater {
            model: [bar.barState.step1Opacity, bar.barState.step2Opacity]
            delegate: Rectangle {
                required property var modelData
                width: 28
                height: 4
                radius: bar.barState.stepCornerRadius
                color: bar.barState.accentColor
                opacity: modelData === undefined ? 1 : modelData
            }
        }
    }
}
