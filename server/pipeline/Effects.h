#pragma once

// Picture effects built on Raster: subject estimation, stylisation and tone adjustments.

#include "pipeline/Raster.h"

namespace refserver {

// Estimates where the subject of a roughly centred portrait is: a centre-weighted ellipse, widened where
// the colour differs clearly from the background seen along the top and side edges, keeping only the part
// joined to the centre, without holes. Returns a one-channel mask of the same size with a soft edge
// (1 = subject).
Raster subjectMask(const Raster& rgb);

// Smooths, boosts saturation and quantises each channel to `levels` steps.
Raster posterise(const Raster& rgb, int levels);
// Maps brightness onto a ramp between two colours.
Raster duotone(const Raster& rgb, Rgb dark, Rgb light);
// Comic-print look: dots on a 45-degree grid of `cell` pixels, bigger where the picture is darker.
Raster halftone(const Raster& rgb, int cell);
// Coloured-pencil drawing: colour-dodge of the grey picture with its blurred negative, on warm paper
// washed with the picture's colours.
Raster pencilSketch(const Raster& rgb);
// Draws dark lines where the brightness gradient rises from `low` to `high`.
void inkEdges(Raster& rgb, float low, float high, Rgb ink);

// Magnifies the whole picture by `zoom` around (cx, cy) and, within `radius` pixels of it, the centre by
// up to 1 / (1 - strength) more, fading smoothly to no extra magnification at the radius.
Raster lens(const Raster& rgb, float cx, float cy, float radius, float strength, float zoom);
// Adds `brightness`, scales contrast around mid-grey and saturation around each pixel's grey.
void adjust(Raster& rgb, float brightness, float contrast, float saturation);
// Multiplies each channel.
void multiply(Raster& rgb, Rgb factors);
// Moves pixels towards `colour` outside an ellipse that fills the picture: from `inner` to `outer` (in
// units of the half width and half height) the weight grows from 0 to `amount`.
void vignette(Raster& rgb, Rgb colour, float inner, float outer, float amount);
// Sharpens by adding back the difference from a blurred copy.
void unsharp(Raster& rgb, int radius, float amount);
// dst = dst * (1 - t) + src * t for rasters of the same shape.
void blendInto(Raster& dst, const Raster& src, float t);
// Screen blend of the picture with a blurred copy of itself, for a soft glow.
void glow(Raster& rgb, int radius, float amount);

}  // namespace refserver
