/*
 * Turns a status answer's data into an LXProcessModel by reading only processStatus.
 */
#include "Pictavo/Class/Template/Process/LXProcessModel.h"

namespace pictavo {

std::optional<LXProcessModel> LXProcessModel::decode(const nlohmann::json& data) {
    if (!data.is_object()) {
        return std::nullopt;
    }
    const auto it = data.find("processStatus");
    // A missing or non-string value, or a name that is not one of the nine exact wire names
    // (lowercase "succeeded", say), gives nullopt.
    if (it == data.end() || !it->is_string()) {
        return std::nullopt;
    }
    const auto status = LXGenerationStatusFromName(it->get_ref<const std::string&>());
    if (!status) {
        return std::nullopt;
    }
    return LXProcessModel{*status};
}

}  // namespace pictavo
