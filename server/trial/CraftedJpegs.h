#pragma once

// JPEG files made to hurt a decoder, for the tests and the hostile-client trial.

#include <string>

namespace refserver::trial {

// A grey progressive JPEG: with `crafted`, one scan per coefficient band and bit (128 scans), else the
// library's ordinary progression (a handful).
std::string progressiveJpeg(int width, int height, bool crafted);

// A JPEG that declares `width` x `height` in its frame header while holding the data of a small picture:
// the frame header's size fields of a baseline JPEG rewritten. Empty when `jpeg` has no baseline frame.
std::string withDeclaredSize(std::string jpeg, int width, int height);

}  // namespace refserver::trial
