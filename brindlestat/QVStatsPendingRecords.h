#pragma once

// The records accepted by the logging calls and not yet committed to the store.
//
// Each record is kept as a compact encoded copy in a ring of buffers that are reused from one record
// to the next. A logging call therefore neither allocates in the common case nor leaves postQueue to
// free memory that the calling thread allocated: handing whole record maps from one thread to the
// other, and freeing them there, is what made logging calls slow while the store was committing.
//
// Any thread may add; only postQueue takes and releases, one batch at a time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "brindlestat/QVStatsClientEvent.h"

namespace brindlestat {

class QVStatsPendingRecords {
  public:
    // At most `limit` records wait before a caller that may wait does so.
    explicit QVStatsPendingRecords(std::size_t limit);

    struct Added {
        bool first = false;       // nothing else was waiting: a commit must be scheduled
        bool stalledNow = false;  // this call gave up waiting: the store counts as stalled
    };
    // Adds a copy of `record`; with `ex`, the record's "ex" entry is `ex` (kept apart from the record
    // until it is taken, so that the caller's map is copied only once). When `limit` records already wait and
    // `mayWait`, waits up to `maxWait` for a commit to make room; once a wait has run out nobody waits again
    // until a batch is released.
    Added add(const QVStatsClientEvent& record, const nlohmann::json* ex, bool mayWait,
              std::chrono::milliseconds maxWait);

    // On postQueue: every record waiting, oldest first. Their room is kept until release().
    std::vector<QVStatsClientEvent> take();
    // On postQueue, after the records of the last take() were committed (or failed to be).
    void release();

    struct State {
        std::size_t records = 0;  // accepted, not yet taken for a commit
        std::size_t waiting = 0;  // callers waiting for room
    };
    State state() const;

  private:
    struct Slot {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> exBytes;
        bool hasEx = false;
        bool cacheable = false;
    };
    // Under mutex_.
    std::size_t untaken() const { return (tail_ - taken_) + overflow_.size(); }
    bool ringFull() const { return tail_ - head_ == ring_.size(); }
    static void encode(const QVStatsClientEvent& record, const nlohmann::json* ex, Slot& slot);
    static bool decode(const Slot& slot, QVStatsClientEvent& record);

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    // Slots [head_, taken_) are being committed, [taken_, tail_) wait; indices grow without wrapping
    // and are reduced modulo the ring's size. The ring is never resized.
    std::vector<Slot> ring_;
    std::uint64_t head_ = 0;
    std::uint64_t taken_ = 0;
    std::uint64_t tail_ = 0;
    std::uint64_t takenUpTo_ = 0;  // tail_ at the last take()
    bool tookAny_ = false;         // the last take() found records
    // Records that found the ring full while nobody could wait (on postQueue, or a stalled store);
    // once one is here, later records follow it so that the order is kept.
    std::vector<Slot> overflow_;
    std::size_t waiters_ = 0;
    bool stalled_ = false;
};

}  // namespace brindlestat
