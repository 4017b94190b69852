#pragma once

// Storage failures seen by the current thread. The stores report every failed database call here; a
// request handler opens a watch and asks at the end whether any of its reads or writes failed, so that
// "could not look" is answered as an error and never as "not found", "empty" or a default.

#include <string>
#include <string_view>

namespace refserver {

// Called by the stores when a database call fails.
void noteStorageFailure(std::string_view what);

// Watches the current thread from construction on. Watches nest; each sees the failures after its own
// start.
class StorageWatch {
  public:
    StorageWatch();
    StorageWatch(const StorageWatch&) = delete;
    StorageWatch& operator=(const StorageWatch&) = delete;

    bool failed() const;
    // The latest failure seen since this watch started; empty when none.
    std::string lastFailure() const;

  private:
    unsigned long startCount_;
};

}  // namespace refserver
