#pragma once

// The process-wide single instance of a service, created on first use. Tests replace or reset it
// so that each test starts from a fresh process state.

#include <memory>
#include <mutex>

namespace pictavo {

template <class T>
class SharedInstance {
public:
    static T& get() {
        auto& s = slot();
        if (!s) {
            s = std::make_shared<T>();
        }
        return *s;
    }
    static bool exists() { return slot() != nullptr; }
    static void reset() { slot().reset(); }
    static void replace(std::shared_ptr<T> instance) { slot() = std::move(instance); }

private:
    static std::shared_ptr<T>& slot() {
        static std::shared_ptr<T> instance;
        return instance;
    }
};

}  // namespace pictavo
