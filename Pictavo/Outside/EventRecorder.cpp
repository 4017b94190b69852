/*
 * Turns each record into one JSON line, keeps the latest records in a bounded list under a mutex,
 * and hands the line to a single serial queue shared by all recorders, which appends it and
 * rotates the file when it would grow too large; flush waits on that queue.
 */
#include "Pictavo/Outside/EventRecorder.h"

#include <fstream>

#include "Platform/SerialQueue.h"
#include "Platform/Services.h"

namespace pictavo {

namespace {

// One writer for every recorder of the process.
platform::SerialQueue& writer() {
    static platform::SerialQueue queue("pictavo.outside.recorder");
    return queue;
}

void appendLine(const std::filesystem::path& file, const std::string& line) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const auto size = std::filesystem::file_size(file, ec);
    // Rotation comes before the write: a 1,048,500-byte file and a 100-byte line make 1,048,600,
    // over 1,048,576, so the line starts a new file. A missing file sets ec and is not rotated.
    if (!ec && size + line.size() > EventRecorder::kMaxFileBytes) {
        std::filesystem::rename(file, file.string() + ".1", ec);
    }
    std::ofstream out(file, std::ios::app);
    if (out) {
        out << line;
    }
}

}  // namespace

std::filesystem::path EventRecorder::path() const {
    return platform::services().directories.library / "Outside" / fileName_;
}

void EventRecorder::record(const std::string& what, nlohmann::json fields) {
    if (!fields.is_object()) {
        // Non-object fields are wrapped as {"value": ...}; "what" and "time" then overwrite any
        // fields of those names.
        fields = nlohmann::json{{"value", std::move(fields)}};
    }
    fields["what"] = what;
    fields["time"] = platform::services().clock->secondsSince1970();
    // replace turns invalid UTF-8 into U+FFFD instead of throwing.
    std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    {
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(fields));
        if (records_.size() > kKeptInMemory) {
            records_.pop_front();
        }
    }
    writer().async([file = path(), line = std::move(line)] { appendLine(file, line); });
}

std::vector<nlohmann::json> EventRecorder::records() const {
    std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

void EventRecorder::flush() {
    writer().drain();
}

}  // namespace pictavo
