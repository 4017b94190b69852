// Rounds the corners of what lies below by painting the background colour outside a rounded
// rectangle. Place it over a picture, filling it.
import QtQuick
import Lumora.Renderer

Canvas {
    id: corners

    property real radius: 10
    property color backgroundColor: Theme.color.background

    onRadiusChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        const r = Math.min(radius, width / 2, height / 2)
        ctx.reset()
        ctx.fillStyle = backgroundColor
        ctx.beginPath()
        ctx.rect(0, 0, width, height)
        ctx.moveTo(r, 0)
        ctx.arcTo(0, 0, 0, r, r)
        ctx.lineTo(0, height - r)
        ctx.arcTo(0, height, r, height, r)
        ctx.lineTo(width - r, height)
        ctx.arcTo(width, height, width, height - r, r)
        ctx.lineTo(width, r)
        ctx.arcTo(width, 0, width - r, 0, r)
        ctx.closePath()
        ctx.fillRule = Qt.OddEvenFill
        ctx.fill()
    }
}
