#pragma once

// Posts the memory-warning notification on the main queue whenever the desktop's low-memory signal
// arrives (see posix::MemoryWarningSignal: SIGUSR1).

#include <memory>

#include <QSocketNotifier>

#include "Platform/NotificationCenter.h"
#include "Platform/posix/MemoryWarningSignal.h"

namespace platform::qt {

class QtMemoryWarning {
  public:
    explicit QtMemoryWarning(std::shared_ptr<NotificationCenter> center);
    ~QtMemoryWarning();
    QtMemoryWarning(const QtMemoryWarning&) = delete;
    QtMemoryWarning& operator=(const QtMemoryWarning&) = delete;

  private:
    std::shared_ptr<NotificationCenter> center_;
    posix::MemoryWarningSignal signal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform::qt
