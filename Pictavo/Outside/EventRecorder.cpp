#include "Pictavo/Outside/EventRecorder.h"

#include <fstream>

#include "Platform/Services.h"

namespace pictavo {

std::filesystem::path EventRecorder::path() const {
    return platform::services().directories.library / "Outside" / fileName_;
}

void EventRecorder::record(const std::string& what, nlohmann::json fields) {
    if (!fields.is_object()) {
        fields = nlohmann::json{{"value", std::move(fields)}};
    }
    fields["what"] = what;
    fields["time"] = platform::services().clock->secondsSince1970();
    const auto file = path();
    std::lock_guard lock(mutex_);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::app);
    if (out) {
        out << fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    records_.push_back(std::move(fields));
}

std::vector<nlohmann::json> EventRecorder::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

}  // namespace pictavo
