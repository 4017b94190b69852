#pragma once

// Where the stand-ins for the outside measurement services write what they are given: one JSON
// object per line in a file a user can read (under the application's Library/Outside folder).
// Lines are written on a queue of their own, never on the caller's thread; a file that grows past
// kMaxFileBytes moves to "<name>.1" (replacing the one before) and a new file begins. Only the
// latest kKeptInMemory records stay in memory.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pictavo {

class EventRecorder {
  public:
    static constexpr std::size_t kKeptInMemory = 1000;
    static constexpr std::uintmax_t kMaxFileBytes = 1u << 20;

    explicit EventRecorder(std::string fileName) : fileName_(std::move(fileName)) {}

    // Appends {"time": <seconds since 1970>, "what": what, ...fields} to the file.
    void record(const std::string& what, nlohmann::json fields = nlohmann::json::object());
    // The latest records of this process (newest last), at most kKeptInMemory.
    std::vector<nlohmann::json> records() const;
    std::filesystem::path path() const;

    // Waits until every line recorded so far is in its file.
    static void flush();

  private:
    std::string fileName_;
    mutable std::mutex mutex_;
    std::deque<nlohmann::json> records_;
};

}  // namespace pictavo
