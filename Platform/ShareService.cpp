/*
 * Maps each share activity to its fixed wire name. A value outside the three enumerators falls
 * past the switch to "copy".
 */
#include "Platform/ShareService.h"

namespace platform {

const char* shareActivityName(ShareActivity activity) {
    switch (activity) {
        case ShareActivity::copy:
            return "copy";
        case ShareActivity::saveAs:
            return "saveAs";
        case ShareActivity::openInViewer:
            return "openInViewer";
    }
    return "copy";
}

}  // namespace platform
