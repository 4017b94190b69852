// The look shared by every view and by the renderer: colours, font sizes, corner radii and the
// recurring spacings, each named by the role it plays. Views and renderer parts reach it as
// `Theme` through `import Lumora.Renderer`. What a screen's state carries (the colours and sizes a
// screen prescribes, the sizes its controller computes) is read from the state, never from here.
pragma Singleton
import QtQuick

QtObject {
    readonly property QtObject color: QtObject {
        // Screens and text on them.
        readonly property color background: "black"
        readonly property color text: "white"
        // Icons, outlines and indicators drawn on the background.
        readonly property color foreground: "white"
        // The outline that keeps text readable over a picture.
        readonly property color textOutline: "black"
        readonly property color secondaryText: "#A1A1A1"
        readonly property color tertiaryText: "#C9C8D0"
        readonly property color placeholderText: "#6E6D73"

        // The product's accent: filled buttons, selections, links.
        readonly property color accent: "#7451F6"
        readonly property color accentPressed: "#5E3ED8"
        readonly property color accentPressedDeep: "#5B34E8"
        readonly property color accentLight: "#8B6CFF"
        readonly property color accentGradientTop: "#9B7BFF"
        readonly property color accentGradientBottom: "#5B35E8"
        readonly property color focusRing: "#B9A6FF"

        // Raised surfaces: sheets and panels, the cells of a grouped list, secondary buttons.
        readonly property color surface: "#1C1B20"
        readonly property color cell: "#1A191D"
        readonly property color cellPressed: "#2A292E"
        readonly property color control: "#2B2A2F"
        readonly property color controlPressed: "#3A3940"
        readonly property color dialogControl: "#2C2B31"
        readonly property color dialogControlPressed: "#3D3C42"
        readonly property color tag: "#1C1C1F"
        readonly property color tagSelected: "#2E2A3D"
        // The band that covers a scrolled grid under its header.
        readonly property color headerBand: "#E6111114"

        // Lines between rows and around fields.
        readonly property color separator: "#3A3940"
        readonly property color groupedSeparator: "#2C2B30"
        readonly property color listSeparator: "#333333"

        readonly property color destructive: "#FF5C5C"
        readonly property color destructivePressed: "#D94A4A"

        // The outlined retry button over a failed load.
        readonly property color retry: "#FAFBFC"
        readonly property color retryPressed: "#22FAFBFC"

        // Page indicators.
        readonly property color pageDot: "#66FFFFFF"

        // Shades over pictures, from clear to the background.
        readonly property color shadeClear: "#00000000"
        readonly property color shadeLight: "#33000000"
        readonly property color shadeStrong: "#B3000000"
        readonly property color shadeFull: "#FF000000"

        // The dim behind an alert or the loading indicator.
        readonly property color scrim: "#66000000"
        // The loading indicator's and a tip's panel.
        readonly property color hud: "#333333"

        // The system's alerts and action sheets.
        readonly property color alertBackground: "#2C2C2E"
        readonly property color alertPressed: "#3A3A3C"
        readonly property color alertSeparator: "#48484A"
        readonly property color alertAction: "#0A84FF"
        readonly property color alertDestructive: "#FF453A"
    }

    readonly property QtObject fontSize: QtObject {
        readonly property int micro: 10
        readonly property int caption2: 11
        readonly property int caption: 12
        readonly property int footnote: 13
        readonly property int subheadline: 14
        readonly property int callout: 15
        readonly property int body: 16
        readonly property int headline: 17
        readonly property int emphasis: 18
        readonly property int title3: 20
        readonly property int title2: 22
        readonly property int title: 24
        readonly property int title1: 28
        readonly property int display3: 30
        readonly property int display2: 31
        readonly property int display: 32
        readonly property int largeTitle: 34
        readonly property int hero: 48
        readonly property int mark: 64
    }

    readonly property QtObject radius: QtObject {
        readonly property real dot: 3.5
        readonly property real hud: 10
        readonly property real control: 12
        readonly property real dialog: 14
        readonly property real card: 16
        readonly property real sheet: 20
        readonly property real pill: 22
    }

    readonly property QtObject spacing: QtObject {
        readonly property int tiny: 4
        readonly property int small: 8
        readonly property int medium: 12
        readonly property int large: 16
        // A screen's side margin.
        readonly property int edge: 24
    }
}
