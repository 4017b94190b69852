/*
 * Counts storage failures per thread and keeps the latest message. A StorageWatch snapshots the
 * count when it is built and reports a failure once the count has moved past that snapshot.
 */
#include "StorageFailures.h"

namespace refserver {

namespace {

struct ThreadFailures {
    unsigned long count = 0;
    std::string last;
};

// thread_local, so a watch on one request thread never sees another thread's failures.
thread_local ThreadFailures tFailures;

}  // namespace

void noteStorageFailure(std::string_view what) {
    ++tFailures.count;
    // Cut to 500 characters; substr clamps shorter texts, so they are kept whole.
    tFailures.last = std::string(what.substr(0, 500));
}

StorageWatch::StorageWatch() : startCount_(tFailures.count) {}

bool StorageWatch::failed() const {
    return tFailures.count != startCount_;
}

std::string StorageWatch::lastFailure() const {
    return failed() ? tFailures.last : std::string();
}

}  // namespace refserver
