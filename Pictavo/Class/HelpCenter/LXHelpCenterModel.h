#pragma once

// One row of the help center: a question with a foldable answer (type 0) or the contact row that
// opens the ticket form (type 1). Every row starts folded.

#include <string>
#include <vector>

namespace pictavo {

struct LXHelpCenterModel {
    bool isFold = true;
    std::string title;
    std::string desc;
    int type = 0;

    // The product's questions and answers in the display language, then the contact row.
    static std::vector<LXHelpCenterModel> defaultModels();
};

}  // namespace pictavo
