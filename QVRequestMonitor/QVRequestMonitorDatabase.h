#pragma once

// The monitor's SQLite store ("qvrequestmonitor.db"): every accepted event stays here until a
// request carrying it has been answered. All access runs on one serial database queue; the calls
// wait for their turn and return the result.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/SerialQueue.h"
#include "QVRequestMonitor/QVRequestMonitorEvent.h"

struct sqlite3;

namespace qvmonitor {

class QVRequestMonitorDatabase {
  public:
    static constexpr const char* kFileName = "qvrequestmonitor.db";
    // The store keeps at most this many events; past it the oldest are dropped with a console line.
    static constexpr std::size_t kMaxStoredEvents = 1000;

    // Opens (or creates) the store at `dbPath`. A file there that is not a usable store is set aside
    // under another name and a new store is created in its place.
    explicit QVRequestMonitorDatabase(std::filesystem::path dbPath, std::size_t maxEvents = kMaxStoredEvents);
    ~QVRequestMonitorDatabase();
    QVRequestMonitorDatabase(const QVRequestMonitorDatabase&) = delete;
    QVRequestMonitorDatabase& operator=(const QVRequestMonitorDatabase&) = delete;

    // False when the store could not be opened; every operation then does nothing.
    bool isOpen() const { return open_; }
    const std::filesystem::path& dbPath() const { return dbPath_; }

    // Inserts one row; false when it could not.
    bool insertPendingEvent(const QVRequestMonitorEvent& event);
    // Inserts the events in one transaction; how many rows went in (a row that cannot, such as a
    // repeated event id, leaves the others).
    std::size_t insertPendingEvents(const std::vector<QVRequestMonitorEvent>& events);
    // Every stored event in the table's natural order. Rows that cannot be read are skipped.
    std::vector<QVRequestMonitorEvent> getPendingEvents();
    // Deletes the events' rows in one transaction; true for an empty list.
    bool removeEvents(const std::vector<QVRequestMonitorEvent>& events);
    // How many events the store holds.
    std::size_t pendingEventCount();

  private:
    struct Connection;
    void inDatabase(const std::function<void(sqlite3*)>& work);
    bool openStore();

    // Drops the oldest rows past maxEvents_ (database queue).
    void dropOldest(sqlite3* db);

    std::filesystem::path dbPath_;
    std::size_t maxEvents_;
    std::unique_ptr<Connection> connection_;
    bool open_ = false;
    std::unique_ptr<platform::SerialQueue> dbQueue_;
};

}  // namespace qvmonitor
