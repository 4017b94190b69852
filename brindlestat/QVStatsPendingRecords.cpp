/*
 * Holds records between the logging calls and their commit, as CBOR bytes in a fixed ring of 2 ×
 * limit reusable slots, with an overflow vector behind the ring. add() encodes into the slot at
 * tail_, or into overflow_ once the ring is full or overflow already holds records. It may first
 * wait on room_ while limit_ records are untaken. take() moves taken_ up to tail_ and claims the
 * overflow under the lock, then decodes outside it. release() frees the taken slots by advancing
 * head_ and wakes any waiters, so the two calls must alternate.
 */
#include "brindlestat/QVStatsPendingRecords.h"

#include <utility>

#include "Platform/Console.h"

namespace brindlestat {

namespace {

// Room for a typical record, made when the ring is made: a logging call then writes into memory
// that is already mapped (a first touch of a page costs more than the whole call).
constexpr std::size_t kSlotBytes = 512;
// A buffer that grew past this for one large record is given back after its commit.
constexpr std::size_t kKeptBufferBytes = 16 * 1024;

}  // namespace

// Twice the limit lets one full batch be committed while another full batch waits. For example, a
// limit of 100 gives 200 slots.
QVStatsPendingRecords::QVStatsPendingRecords(std::size_t limit) : limit_(limit), ring_(2 * limit) {
    for (auto& slot : ring_) {
        slot.bytes.reserve(kSlotBytes / 4);
        slot.exBytes.reserve(kSlotBytes);
    }
}

void QVStatsPendingRecords::encode(const QVStatsClientEvent& record, const nlohmann::json* ex, Slot& slot) {
    slot.bytes.clear();
    // Only userParams, the separate ex map and isCachable are stored, so a record read back by
    // take() carries nothing else.
    nlohmann::json::to_cbor(record.userParams, slot.bytes);
    slot.exBytes.clear();
    slot.hasEx = ex != nullptr;
    if (ex != nullptr) {
        nlohmann::json::to_cbor(*ex, slot.exBytes);
    }
    slot.cacheable = record.isCachable;
}

bool QVStatsPendingRecords::decode(const Slot& slot, QVStatsClientEvent& record) {
    // Strict parsing without exceptions: bad bytes yield a discarded value instead of a throw.
    record.userParams = nlohmann::json::from_cbor(slot.bytes, true, false);
    record.isCachable = slot.cacheable;
    if (record.userParams.is_discarded() || !record.userParams.is_object()) {
        return false;
    }
    if (slot.hasEx) {
        auto ex = nlohmann::json::from_cbor(slot.exBytes, true, false);
        if (ex.is_discarded()) {
            return false;
        }
        record.userParams["ex"] = std::move(ex);
    }
    return true;
}

QVStatsPendingRecords::Added QVStatsPendingRecords::add(const QVStatsClientEvent& record,
                                                        const nlohmann::json* ex, bool mayWait,
                                                        std::chrono::milliseconds maxWait) {
    Added added;
    std::unique_lock lock(mutex_);
    const auto hasRoom = [this] { return untaken() < limit_ && !ringFull(); };
    // A caller waits only if it is allowed to, no earlier wait has run out since the last
    // productive release, and the ring or the limit is full. A timeout marks the store stalled, so
    // later callers go straight to the ring or the overflow.
    if (mayWait && !stalled_ && !hasRoom()) {
        ++waiters_;
        const bool room = room_.wait_for(lock, maxWait, hasRoom);
        --waiters_;
        if (!room) {
            stalled_ = true;
            added.stalledNow = true;
        }
    }
    // Here "first" means nothing is waiting, even while an earlier batch is still being committed.
    added.first = untaken() == 0;
    // Once overflow_ holds anything, later records go there too even if the ring has room. take()
    // reads the ring before the overflow, so this keeps records oldest first.
    if (overflow_.empty() && !ringFull()) {
        encode(record, ex, ring_[tail_ % ring_.size()]);
        ++tail_;
    } else {
        encode(record, ex, overflow_.emplace_back());
    }
    return added;
}

std::vector<QVStatsClientEvent> QVStatsPendingRecords::take() {
    std::uint64_t from = 0;
    std::vector<Slot> overflow;
    {
        std::lock_guard lock(mutex_);
        from = taken_;
        // takenUpTo_ pins the slot range this batch owns until release().
        takenUpTo_ = tail_;
        taken_ = tail_;
        overflow.swap(overflow_);
        // An empty take leaves tookAny_ false, so the following release() does not clear a stall.
        tookAny_ = takenUpTo_ != from || !overflow.empty();
    }
    // The slots [from, takenUpTo_) are this queue's until release(): callers write only past them.
    std::vector<QVStatsClientEvent> records;
    // Decoding happens after the lock is dropped, so add() can proceed meanwhile. It writes only
    // at tail_, past the taken range.
    records.reserve(static_cast<std::size_t>(takenUpTo_ - from) + overflow.size());
    const auto append = [&records](const Slot& slot) {
        QVStatsClientEvent record;
        if (decode(slot, record)) {
            records.push_back(std::move(record));
        } else {
            platform::print(
                "brindlestat: a record waiting for the store could not be read back; it is dropped");
        }
    };
    for (auto index = from; index < takenUpTo_; ++index) {
        append(ring_[index % ring_.size()]);
    }
    for (const auto& slot : overflow) {
        append(slot);
    }
    return records;
}

void QVStatsPendingRecords::release() {
    {
        std::lock_guard lock(mutex_);
        // Only buffers that grew past kKeptBufferBytes are freed; the rest keep their capacity for
        // reuse.
        for (auto index = head_; index < takenUpTo_; ++index) {
            auto& slot = ring_[index % ring_.size()];
            for (auto* bytes : {&slot.bytes, &slot.exBytes}) {
                if (bytes->capacity() > kKeptBufferBytes) {
                    std::vector<std::uint8_t>().swap(*bytes);
                }
            }
        }
        // Moving head_ frees the slots, which makes ringFull() false again for waiting callers.
        head_ = takenUpTo_;
        if (tookAny_) {
            stalled_ = false;
        }
    }
    // Waiters are woken after the lock is released and recheck hasRoom themselves.
    room_.notify_all();
}

QVStatsPendingRecords::State QVStatsPendingRecords::state() const {
    std::lock_guard lock(mutex_);
    return State{untaken(), waiters_};
}

}  // namespace brindlestat
