#pragma once

// The desktop's stand-in for the phone's low-memory warning: the signal SIGUSR1 (`kill -USR1
// <pid>`, or a memory monitor of the user's choice) becomes a byte on a pipe that the front end's
// event loop watches. One instance per process.

namespace platform::posix {

class MemoryWarningSignal {
  public:
    MemoryWarningSignal();   // installs the handler of SIGUSR1
    ~MemoryWarningSignal();  // restores the default handling
    MemoryWarningSignal(const MemoryWarningSignal&) = delete;
    MemoryWarningSignal& operator=(const MemoryWarningSignal&) = delete;

    // Readable after a warning arrived; -1 when the pipe could not be made.
    int fd() const { return readEnd_; }
    // Reads what the signals wrote; true when at least one warning was waiting.
    bool consume();

  private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

}  // namespace platform::posix
