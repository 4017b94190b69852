#pragma once

// Where the stand-ins for the outside measurement services write what they are given: one JSON
// object per line in a file a user can read (under the application's Library/Outside folder).

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pictavo {

class EventRecorder {
public:
    explicit EventRecorder(std::string fileName) : fileName_(std::move(fileName)) {}

    // Appends {"time": <seconds since 1970>, "what": what, ...fields} to the file.
    void record(const std::string& what, nlohmann::json fields = nlohmann::json::object());
    // Everything recorded since the process started (newest last).
    std::vector<nlohmann::json> records() const;
    std::filesystem::path path() const;

private:
    std::string fileName_;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> records_;
};

}  // namespace pictavo
