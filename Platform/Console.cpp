/*
 * Keeps one process-wide line log behind a mutex: print optionally echoes to standard error and
 * appends, while lines, contains and clear read or reset the same deque under that lock.
 */
#include "Platform/Console.h"

#include <cstdio>

namespace platform {

namespace {
constexpr std::size_t kMaxLines = 2000;
}

Console& Console::shared() {
    static Console console;
    return console;
}

void Console::print(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (echo_) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    lines_.push_back(line);
    if (lines_.size() > kMaxLines) {
        lines_.pop_front();
    }
}

std::vector<std::string> Console::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

bool Console::contains(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
        if (l.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void Console::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void Console::setEcho(bool echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

}  // namespace platform
