#pragma once

// The launch steps whose services live in their own libraries or arrive later. AppDelegate calls
// each hook at its place in the launch sequence; an empty hook is skipped. The libraries fill them
// (the entry point or the library's own set-up wires them in).

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

struct LaunchHooks {
    std::function<void()> fetchRemoteConfiguration;

    static LaunchHooks& shared();
};

}  // namespace pictavo
