/*
 * Turns each SIGUSR1 into one byte on a non-blocking pipe whose read end the event loop watches,
 * and consume() drains it. The handler finds the write end through an atomic because it cannot
 * reach the instance. The destructor restores default handling before clearing that atomic and
 * closing the pipe.
 */
#include "Platform/posix/MemoryWarningSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace platform::posix {

namespace {

std::atomic<int> signalWriteEnd{-1};

extern "C" void onMemoryWarningSignal(int) {
    const int saved = errno;
    const int fd = signalWriteEnd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

MemoryWarningSignal::MemoryWarningSignal() {
    int ends[2];
    // If the pipe cannot be made, both ends stay -1 and no handler is installed, so fd() reports
    // -1.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    signalWriteEnd = writeEnd_;
    struct sigaction action {};
    action.sa_handler = onMemoryWarningSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
}

MemoryWarningSignal::~MemoryWarningSignal() {
    std::signal(SIGUSR1, SIG_DFL);
    signalWriteEnd = -1;
    if (readEnd_ >= 0) {
        ::close(readEnd_);
        ::close(writeEnd_);
    }
}

bool MemoryWarningSignal::consume() {
    bool any = false;
    char buffer[64];
    while (readEnd_ >= 0) {
        const ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
        // Reads up to 64 bytes at a time until the non-blocking read returns 0 or fails with
        // EAGAIN, so many queued signals count as one warning.
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    return any;
}

}  // namespace platform::posix
