#pragma once

// HEIF pictures made in a test (no binary fixture in the tree): pixels encoded with libheif's HEVC
// encoder, stored with an orientation the decoder must undo.

#include <optional>
#include <string>

#include "Platform/Image.h"

namespace platform::testing {

// Whether this machine's libheif can encode HEVC (the encoder is an optional part of libheif).
bool canEncodeHeic();

// `bitmap` (rgb8) as HEIC bytes, losslessly enough for flat colours, shown turned by the EXIF-style
// `orientation` (1 to 8: the file stores the pixels as given plus the turn that shows them upright).
// nullopt when it cannot be encoded.
std::optional<std::string> encodeHeic(const Bitmap& bitmap, int orientation);

}  // namespace platform::testing
