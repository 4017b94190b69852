#pragma once

// The collage of a baby-batch result: the first picture in a centre circle with a white border over
// the other four in the corners of a 1000 x 1000 white canvas.

#include <optional>
#include <vector>

#include "Platform/Image.h"

namespace pictavo {

// One element of the collage, in canvas points.
struct LXCollageFrame {
    double x;
    double y;
    double side;
};

inline constexpr double kLXCollageCanvas = 1000.0;
inline constexpr double kLXCollageCell = 494.169;
inline constexpr double kLXCollageCellOffset = 505.831;
inline constexpr LXCollageFrame kLXCollageCircle{313.411, 313.411, 373.178};
inline constexpr double kLXCollageCircleRadius = 186.589;
inline constexpr double kLXCollageCircleBorder = 17.493;

// The four cells in drawing order: top-left, top-right, bottom-left, bottom-right.
inline constexpr LXCollageFrame kLXCollageCells[4] = {
    {0, 0, kLXCollageCell},
    {kLXCollageCellOffset, 0, kLXCollageCell},
    {0, kLXCollageCellOffset, kLXCollageCell},
    {kLXCollageCellOffset, kLXCollageCellOffset, kLXCollageCell}};

// Draws the collage from exactly five pictures at `scale` pixels per point: the second to fifth in
// the cells (each scaled to fill its frame, drawn in order), then the first in the circle (scaled to
// fill and clipped to it, with the white border inside its edge). nullopt for another number of
// pictures or when a picture cannot be drawn.
std::optional<platform::Image> composeBatchCollage(const std::vector<platform::Image>& pictures,
                                                   double scale);

// `picture` scaled to fill a `side` x `side` pixel square, centred, and cut to the circle inside it
// (transparent outside, the edge smoothed over one pixel). nullopt when it cannot be drawn.
std::optional<platform::Image> circularPicture(const platform::Image& picture, int side);

}  // namespace pictavo
