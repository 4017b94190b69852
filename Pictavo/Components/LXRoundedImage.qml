// A picture filling its box (aspect-fill, centred) with rounded corners, clipped for real: it can sit
// on any background, a gradient included, where a painted corner mask would show.
import QtQuick

Canvas {
    id: picture

    property url source
    property real radius: 6
    property url loaded

    onSourceChanged: {
        if (loaded.toString() !== "" && loaded !== source)
            unloadImage(loaded)
        loaded = source
        if (source.toString() !== "")
            loadImage(source)
        requestPaint()
    }
    onImageLoaded: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (source.toString() === "" || !isImageLoaded(source) || width <= 0 || height <= 0)
            return
        const image = ctx.createImageData(source.toString())
        if (!image || image.width <= 0 || image.height <= 0)
            return
        // The largest centred part of the image with the box's proportions.
        const scale = Math.max(width / image.width, height / image.height)
        const sw = width / scale
        const sh = height / scale
        const r = Math.min(radius, width / 2, height / 2)
        ctx.beginPath()
        ctx.roundedRect(0, 0, width, height, r, r)
        ctx.clip()
        ctx.drawImage(source, (image.width - sw) / 2, (image.height - sh) / 2, sw, sh, 0, 0, width, height)
    }
}
