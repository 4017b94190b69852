#pragma once

// The process-wide single instance of a service, created on first use. Every kind of single
// instance (the application's, and the shared state of the libraries and platform services below it)
// registers how to forget itself with SharedInstances, so a test can return the process to the state
// of a fresh start with one call.

#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class SharedInstances {
  public:
    // Registers `reset` to run at the next resetAll. Called once per kind of instance, on first use.
    static void registerReset(std::function<void()> reset);
    // Registers `reset` the first time it is called with that `once` flag (a function-local static
    // of the caller): for shared state kept outside SharedInstance<T>.
    static void registerResetOnce(std::once_flag& once, std::function<void()> reset);
    // Forgets every single instance created so far, as a new process would.
    static void resetAll();
};

template <class T>
class SharedInstance {
  public:
    static T& get() {
        std::lock_guard lock(mutex());
        auto& s = slot();
        if (!s) {
            registerOnce();
            s = std::make_shared<T>();
        }
        return *s;
    }
    static bool exists() {
        std::lock_guard lock(mutex());
        return slot() != nullptr;
    }
    static void reset() {
        std::shared_ptr<T> forgotten;
        {
            std::lock_guard lock(mutex());
            forgotten = std::move(slot());
        }
        // The instance ends outside the lock: its destructor may reach other single instances.
    }
    static void replace(std::shared_ptr<T> instance) {
        std::lock_guard lock(mutex());
        registerOnce();
        slot() = std::move(instance);
    }

  private:
    static std::shared_ptr<T>& slot() {
        static std::shared_ptr<T> instance;
        return instance;
    }
    static std::recursive_mutex& mutex() {
        // Recursive: a constructor may reach another instance of the same kind's accessors.
        static std::recursive_mutex m;
        return m;
    }
    static void registerOnce() {
        static std::once_flag registered;
        std::call_once(registered, [] { SharedInstances::registerReset([] { reset(); }); });
    }
};

}  // namespace platform
