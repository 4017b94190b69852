#pragma once

// The main queue over Qt's event loop: tasks run on the GUI thread, in the order they were queued.

#include <memory>

#include <QObject>
#include <QPointer>
#include <QThread>

#include "Platform/RunTime.h"

namespace platform::qt {

class QtMainQueue final : public MainQueue {
  public:
    // Create on the GUI thread (after the QGuiApplication); destroy there too.
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    // All four are safe to call from any thread.
    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    // A tolerance above zero lets Qt batch the wake-ups (a coarse timer); zero asks for a precise one.
    std::unique_ptr<Timer> scheduleRepeating(Duration interval, Duration tolerance, Task task) override;
    bool isMain() const override;

  private:
    // Lives on the GUI thread; queued invocations and timers are delivered through it.
    std::unique_ptr<QObject> context_;
    QThread* mainThread_;
};

}  // namespace platform::qt
