#pragma once

// Everything the server keeps in its SQLite database: tasks and their files, upload tokens, operator
// settings, attribution answers and collected telemetry. Thread-safe: one connection behind a mutex.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "Json.h"
#include "Kinds.h"

namespace refserver {

struct TaskFile {
    std::string label;
    std::string file;  // a FileStore name
    std::int64_t size = 0;
};

struct TaskRecord {
    std::string id;
    std::string device;
    GenerationKind kind = GenerationKind::Sticker;
    std::string tagId;
    std::string title;
    std::string coverFile;  // the template's cover picture, shown until results exist; may be empty
    std::int64_t createdMs = 0;
    std::int64_t stageMs = 0;
    Outcome outcome = Outcome::Pending;
    std::string failReason;
    std::int64_t finishedMs = 0;
    std::string gender;
    std::string ethnicity;
    std::string style;
    std::string request;  // JSON text of the submitted fields, for inspection
    std::vector<TaskFile> inputs;
    std::vector<TaskFile> results;
};

struct FileRecord {
    std::string name;
    std::string device;
    std::string role;  // "upload", "input", "result" or "cover"
    std::string taskId;
    std::int64_t size = 0;
    std::int64_t createdMs = 0;
};

struct LogRecordRow {
    std::string eventId;
    std::string uts;
    std::string content;  // JSON text of the record as received
};

struct MonitorEventRow {
    std::string api;
    std::string result;
    std::string content;
};

struct AttributionEntry {
    std::optional<nlohmann::json> conversion;
    std::optional<nlohmann::json> deeplink;
    std::int64_t firstSeenMs = 0;
};

// One page of an inspection listing: rows with an "id" above `after`, oldest first.
struct ListQuery {
    std::int64_t after = 0;
    std::int64_t limit = 1000;
};

class Store {
  public:
    static std::unique_ptr<Store> open(const std::string& path, std::string& error);

    // ---- files ----
    bool addFile(const FileRecord& file);
    std::optional<FileRecord> findFile(const std::string& name);
    // Uploads older than the cutoff that no task holds; their records are removed and names returned.
    std::vector<std::string> takeUploadsOlderThan(std::int64_t cutoffMs);
    std::int64_t fileCount();

    // ---- upload tokens (stored as hashes) ----
    bool addToken(const std::string& tokenHash, const std::string& device, std::int64_t expiresMs);
    std::optional<std::string> tokenDevice(const std::string& tokenHash, std::int64_t nowMs);
    void removeExpiredTokens(std::int64_t nowMs);

    // ---- tasks ----
    // Stores the task with its input files (their file records are created too).
    bool insertTask(const TaskRecord& task);
    // The task; its input and result lists only when `withFiles` is set.
    std::optional<TaskRecord> findTask(const std::string& id, bool withFiles = true);
    std::vector<std::string> pendingTaskIds();
    std::string newestTaskId();
    // Records the results of a pending task (and their file records); false when the task is gone or no
    // longer pending.
    bool finishTask(const std::string& id, const std::vector<TaskFile>& results, std::int64_t finishedMs);
    bool endTask(const std::string& id, Outcome outcome, const std::string& reason, std::int64_t finishedMs);
    // Newest first, only identifiers below `beforeId` when it is given.
    std::vector<TaskRecord> boardPage(const std::string& device, const std::optional<std::string>& beforeId,
                                      int limit);
    // Removes the task, its file records and returns the names of its files; nothing when the task does
    // not exist or belongs to another device (an empty device matches any).
    std::optional<std::vector<std::string>> deleteTask(const std::string& id, const std::string& device);
    std::vector<std::string> taskIdsOlderThan(std::int64_t cutoffMs);
    std::int64_t taskCount();
    nlohmann::json listTasks(const std::string& device, const ListQuery& page);

    // ---- catalogue covers ----
    std::optional<std::string> coverFile(const std::string& seed, int width, int height);
    bool addCover(const std::string& seed, int width, int height, const std::string& file,
                  std::int64_t nowMs);

    // ---- operator settings ----
    std::optional<std::string> setting(const std::string& key);
    bool setSetting(const std::string& key, const std::string& value);

    // ---- attribution ----
    // The device's entry; a device seen for the first time is remembered with `nowMs`.
    AttributionEntry attribution(const std::string& device, std::int64_t nowMs);
    bool setAttribution(const std::string& device, const std::optional<nlohmann::json>& conversion,
                        const std::optional<nlohmann::json>& deeplink, std::int64_t nowMs);

    // ---- telemetry ----
    std::optional<std::int64_t> addLogBatch(const std::string& format, const std::string& raw,
                                            const std::vector<LogRecordRow>& records, std::int64_t nowMs);
    nlohmann::json listLogBatches(const ListQuery& page);
    nlohmann::json listLogRecords(const ListQuery& page, const std::string& eventId);
    std::optional<std::int64_t> addMonitorBatch(const std::string& fields, const std::string& raw,
                                                const std::vector<MonitorEventRow>& events,
                                                std::int64_t nowMs);
    nlohmann::json listMonitorBatches(const ListQuery& page);
    nlohmann::json listMonitorEvents(const ListQuery& page, const std::string& api);
    std::optional<std::int64_t> addPixelRequest(const std::string& network, const std::string& query,
                                                const std::string& body,
                                                const std::vector<std::string>& events, std::int64_t nowMs);
    nlohmann::json listPixelEvents(const ListQuery& page);
    std::optional<std::int64_t> addDeviceReport(const std::string& emailEventId, const std::string& eventData,
                                                const std::string& fields, std::int64_t nowMs);
    nlohmann::json listDeviceReports(const ListQuery& page);

  private:
    explicit Store(std::unique_ptr<Database> db);
    bool createSchema(std::string& error);
    std::vector<TaskFile> taskFiles(const std::string& id, const char* role);
    bool addTaskFiles(const std::string& id, const std::string& device, const std::vector<TaskFile>& files,
                      const char* role, std::int64_t nowMs);
    TaskRecord readTask(Query& q);

    std::mutex mutex_;
    std::unique_ptr<Database> db_;
};

}  // namespace refserver
