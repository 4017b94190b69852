#pragma once

// Developer console lines ("print" in the application). Written to standard error and kept in a
// bounded in-memory log so tests and the debug screens can read them back.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class Console {
  public:
    static Console& shared();

    void print(const std::string& line);
    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;
    void clear();
    void setEcho(bool echo);

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    bool echo_ = true;
};

inline void print(const std::string& line) {
    Console::shared().print(line);
}

}  // namespace platform
