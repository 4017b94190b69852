#pragma once

// Everything the server keeps in its database: tasks and their files, upload tokens, operator settings,
// attribution answers and collected telemetry. Two implementations: SQLite (one process, the default) and
// PostgreSQL (shared by any number of API and worker processes). Every implementation is thread-safe.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
    std::string request;      // JSON text of the submitted fields, for inspection
    std::int64_t claims = 0;  // how many times a worker took the task
    std::vector<TaskFile> inputs;
    std::vector<TaskFile> results;
    // Uploads of the device the task was made from (FileStore names): they belong to the task from
    // its submission on and go with it when it is deleted. Written by insertTask only.
    std::vector<std::string> sourceUploads;
};

struct FileRecord {
    std::string name;
    std::string device;
    std::string role;  // "upload", "input", "result" or "cover"
    std::string taskId;
    std::int64_t size = 0;
    std::int64_t createdMs = 0;
};

// The telemetry that arrives in batches: the analytics library's log batches (of records) and the request
// monitor's batches (of events).
enum class BatchKind { Log, Monitor };

// A record of a log batch or an event of a monitor batch, as decoded from the batch.
struct BatchItem {
    std::string name;     // a record's "event_id", an event's "api"
    std::string detail;   // a record's "uts", an event's "result"
    std::string content;  // JSON text of the record or event (not stored: the batch's body holds it)
};

// A stored batch: its body as received, kept once.
struct StoredBatch {
    std::int64_t id = 0;
    std::int64_t receivedMs = 0;
    std::string format;  // log batches: "normal" or "legacy"
    std::string raw;
    std::int64_t count = 0;  // records or events
};

// A stored record or event: what it is looked up by, and where it sits in its batch's body, from which its
// content is decoded again when it is listed.
struct StoredItem {
    std::int64_t id = 0;
    std::int64_t batchId = 0;
    std::int64_t position = 0;  // in its batch's list, from 0
    std::string name;
    std::string detail;
};

// A pixel event as the operator lists it, with the request it came in.
struct PixelEventRow {
    std::int64_t id = 0;
    std::int64_t requestId = 0;
    std::int64_t receivedMs = 0;
    std::string network;
    std::string query;  // as stored (JSON text)
    std::string event;  // as stored (JSON text)
};

// A device report as the operator lists it.
struct DeviceReportRow {
    std::int64_t id = 0;
    std::int64_t receivedMs = 0;
    std::string emailEventId;
    std::string eventData;  // as stored (JSON text)
    std::string fields;     // as stored (JSON text)
};

struct AttributionEntry {
    std::optional<nlohmann::json> conversion;
    std::optional<nlohmann::json> deeplink;
    std::int64_t firstSeenMs = 0;
};

// Inspection listings stop once their rows hold this many bytes of stored text (the first row is always
// given): the operator pages on with "after".
inline constexpr std::int64_t kListingBytes = 8 << 20;

// One page of an inspection listing: rows with an "id" above `after`, oldest first.
struct ListQuery {
    std::int64_t after = 0;
    std::int64_t limit = 1000;
};

class Store {
  public:
    virtual ~Store() = default;

    // ---- files ----
    virtual bool addFile(const FileRecord& file) = 0;
    virtual std::optional<FileRecord> findFile(const std::string& name) = 0;
    // Uploads older than the cutoff that no task holds; their records are removed and names returned.
    virtual std::vector<std::string> takeUploadsOlderThan(std::int64_t cutoffMs) = 0;
    virtual std::int64_t fileCount() = 0;
    // Which of the names have a file record; nothing on error.
    virtual std::optional<std::vector<std::string>> recordedFiles(const std::vector<std::string>& names) = 0;

    // ---- upload tokens (stored as hashes) ----
    virtual bool addToken(const std::string& tokenHash, const std::string& device,
                          std::int64_t expiresMs) = 0;
    virtual std::optional<std::string> tokenDevice(const std::string& tokenHash, std::int64_t nowMs) = 0;
    virtual void removeExpiredTokens(std::int64_t nowMs) = 0;

    // ---- tasks ----
    // Stores the task with its input files (their file records are created too).
    virtual bool insertTask(const TaskRecord& task) = 0;
    // The task; its input and result lists only when `withFiles` is set.
    virtual std::optional<TaskRecord> findTask(const std::string& id, bool withFiles = true) = 0;
    virtual std::string newestTaskId() = 0;
    // Records the results of a pending task (and their file records); false when the task is gone or no
    // longer pending.
    virtual bool finishTask(const std::string& id, const std::vector<TaskFile>& results,
                            std::int64_t finishedMs) = 0;
    virtual bool endTask(const std::string& id, Outcome outcome, const std::string& reason,
                         std::int64_t finishedMs) = 0;
    // Newest first, only identifiers below `beforeId` when it is given.
    virtual std::vector<TaskRecord> boardPage(const std::string& device,
                                              const std::optional<std::string>& beforeId, int limit) = 0;
    // Removes the task, its file records and returns the names of its files (the uploads it was made
    // from included); nothing when the task does not exist or belongs to another device (an empty
    // device matches any).
    virtual std::optional<std::vector<std::string>> deleteTask(const std::string& id,
                                                               const std::string& device) = 0;
    virtual std::vector<std::string> taskIdsOlderThan(std::int64_t cutoffMs) = 0;
    virtual std::int64_t taskCount() = 0;
    // Newest first, with their files.
    virtual std::vector<TaskRecord> listTasks(const std::string& device, const ListQuery& page) = 0;

    // ---- catalogue covers ----
    virtual std::optional<std::string> coverFile(const std::string& seed, int width, int height) = 0;
    virtual bool addCover(const std::string& seed, int width, int height, const std::string& file,
                          std::int64_t nowMs) = 0;

    // ---- operator settings ----
    virtual std::optional<std::string> setting(const std::string& key) = 0;
    virtual bool setSetting(const std::string& key, const std::string& value) = 0;

    // ---- attribution ----
    // The device's entry; a device seen for the first time is remembered with `nowMs`.
    virtual AttributionEntry attribution(const std::string& device, std::int64_t nowMs) = 0;
    virtual bool setAttribution(const std::string& device, const std::optional<nlohmann::json>& conversion,
                                const std::optional<nlohmann::json>& deeplink, std::int64_t nowMs) = 0;

    // ---- telemetry ----
    // A batch is stored once: its body as received, and for each record or event its name, detail and
    // position (`format` is kept for log batches only).
    virtual std::optional<std::int64_t> addBatch(BatchKind kind, const std::string& format,
                                                 const std::string& raw, const std::vector<BatchItem>& items,
                                                 std::int64_t nowMs) = 0;
    // Batches up to kListingBytes of bodies (the first always given).
    virtual std::vector<StoredBatch> listBatches(BatchKind kind, const ListQuery& page) = 0;
    // Records or events, only those named `name` when it is not empty.
    virtual std::vector<StoredItem> listBatchItems(BatchKind kind, const ListQuery& page,
                                                   const std::string& name) = 0;
    virtual std::optional<StoredBatch> findBatch(BatchKind kind, std::int64_t id) = 0;
    // The request's events, each on its own row (the body they came in is not kept besides).
    virtual std::optional<std::int64_t> addPixelRequest(const std::string& network, const std::string& query,
                                                        const std::vector<std::string>& events,
                                                        std::int64_t nowMs) = 0;
    // Events up to kListingBytes of stored text (the first always given).
    virtual std::vector<PixelEventRow> listPixelEvents(const ListQuery& page) = 0;
    virtual std::optional<std::int64_t> addDeviceReport(const std::string& emailEventId,
                                                        const std::string& eventData,
                                                        const std::string& fields, std::int64_t nowMs) = 0;
    // Reports up to kListingBytes of stored text (the first always given).
    virtual std::vector<DeviceReportRow> listDeviceReports(const ListQuery& page) = 0;
    // Deletes every batch, record, event and report received before the cutoff; how many rows went.
    virtual std::int64_t removeTelemetryOlderThan(std::int64_t cutoffMs) = 0;

    // ---- claiming, for workers in any number of processes ----
    // Claims the oldest pending task that no live lease holds: `worker` holds it until `leaseUntilMs`
    // unless it renews. Nothing when no task is claimable (or on error).
    virtual std::optional<std::string> claimTask(const std::string& worker, std::int64_t nowMs,
                                                 std::int64_t leaseUntilMs) = 0;
    // Extends the worker's lease; false when the task is no longer pending or another worker holds it.
    virtual bool renewLease(const std::string& id, const std::string& worker, std::int64_t leaseUntilMs) = 0;
    virtual void releaseLease(const std::string& id, const std::string& worker) = 0;
    // Frees every lease: for storage that only one process uses, whose earlier leases died with it.
    virtual void releaseAllLeases() = 0;
    // Pending tasks that a worker could claim now.
    virtual std::int64_t claimableCount(std::int64_t nowMs) = 0;
    // Runs `job` once no other process runs the job of that name (waiting for it); false when the
    // storage could not arrange that.
    virtual bool runExclusive(const std::string& name, const std::function<void()>& job) = 0;
    // The database's clock (milliseconds since 1970), which every process sharing it agrees on; nothing
    // on error.
    virtual std::optional<std::int64_t> databaseNowMs() = 0;
    // True when several processes may share this storage (roles other than "all" need it).
    virtual bool sharedByProcesses() const = 0;
};

// The tables of a batch kind, for the stores' SQL: "<batches>(id, received_ms, format, raw, <count>)" and
// "<items>(id, batch_id, <name>, <detail>, position)".
struct BatchTables {
    const char* batches;
    const char* count;
    const char* items;
    const char* name;
    const char* detail;
};
BatchTables batchTables(BatchKind kind);
// The schema upgrade of both stores that stores a batch once: its records (events) keep their position in
// the batch's body, from which their content is decoded when listed, instead of a copy of it; a monitor
// batch's fields are read from its body too.
extern const char* const kBatchesStoredOnceSql;

// Opens the storage a `--database` text names: "sqlite:PATH" or a PostgreSQL connection string
// ("postgresql://..." or "key=value ..."). Creates or upgrades the schema.
std::unique_ptr<Store> openStore(const std::string& database, std::string& error);

// The admin listing of tasks (newest first as given).
// The operator listings' rows: each field is named here only.
nlohmann::json tasksToJson(const std::vector<TaskRecord>& tasks);
nlohmann::json pixelEventsToJson(const std::vector<PixelEventRow>& events);
nlohmann::json deviceReportsToJson(const std::vector<DeviceReportRow>& reports);

}  // namespace refserver
