#include "Platform/Json.h"

namespace platform {

nlohmann::json parseJson(std::string_view text) {
    using Event = nlohmann::json::parse_event_t;
    bool tooDeep = false;
    // The callback sees each container open at its depth (the outermost at 0); refusing one drops it
    // and everything inside, so the tree built never exceeds the limit, and the flag refuses the whole.
    auto result = nlohmann::json::parse(
        text,
        [&tooDeep](int depth, Event event, nlohmann::json&) {
            if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxJsonDepth) {
                tooDeep = true;
                return false;
            }
            return !tooDeep;
        },
        false);
    if (tooDeep) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return result;
}

}  // namespace platform
