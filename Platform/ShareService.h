#pragma once

// What a desktop user can do with a picture from the share sheet: copy it to the clipboard, save it
// where they choose, open it in the default viewer. Each call is made on the main queue and reports
// on the main queue.

#include <functional>
#include <string>

#include "Platform/Image.h"

namespace platform {

enum class ShareActivity { copy, saveAs, openInViewer };

class ShareService {
  public:
    virtual ~ShareService() = default;
    // Runs the activity with `image`; `target` is the file the user chose for saveAs (unused by the
    // others). `completion` gets whether it was done and a reason for a failure.
    virtual void perform(ShareActivity activity, const Image& image, const std::string& target,
                         std::function<void(bool done, std::string error)> completion) = 0;
};

// The activity's wire name in view state and gestures ("copy", "saveAs", "openInViewer").
const char* shareActivityName(ShareActivity activity);

}  // namespace platform
