/*
 * Builds the help center's default rows from a fixed table of six English question-and-answer
 * pairs, localizing each one, and then appends the contact row. Every row starts folded. Rows from
 * the table are type 0. The contact row is type 1 and has an empty answer, so the cell shows it
 * with the push icon and never opens it.
 */
#include "Pictavo/Class/HelpCenter/LXHelpCenterModel.h"

#include <array>

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

namespace {

// The questions and their answers in English, in order.
constexpr std::array<std::pair<const char*, const char*>, 6> kQuestions = {{
    {"What kind of photos work best?",
     "Use a clear, well-lit photo where the face looks straight at the camera, without sunglasses, masks or "
     "heavy filters. One person per photo gives the best results."},
    {"How long does a creation take?",
     "Most pictures are ready within a few minutes. You can leave the progress screen: the result appears on "
     "My "
     "Board when it is done."},
    {"What if a creation fails?",
     "Check your network connection and try again, if possible with another photo. A failed creation stays "
     "on "
     "My Board, where you can create it again."},
    {"How long are my pictures kept?",
     "Your creations stay on My Board for 30 days and are then deleted. Save the ones you want to keep to "
     "your "
     "photos before then."},
    {"How do I save or share a picture?",
     "Open the picture from My Board or the result screen and tap Download to save it, or Share to send it "
     "to a "
     "friend."},
    {"Are my photos private?",
     "Your photos are used only to make the pictures you ask for and are deleted with them after 30 days. "
     "See "
     "Terms and Privacy for details."},
}};

}  // namespace

std::vector<LXHelpCenterModel> LXHelpCenterModel::defaultModels() {
    std::vector<LXHelpCenterModel> models;
    for (const auto& [question, answer] : kQuestions) {
        // The aggregate initializer follows the field order: isFold, title, desc, type.
        models.push_back({true, LXLocalizedString(question), LXLocalizedString(answer), 0});
    }
    // The contact row's answer stays empty and is not localized, which makes seven rows in all.
    models.push_back({true, LXLocalizedString("Can't find what you are looking for?"), "", 1});
    return models;
}

}  // namespace pictavo
