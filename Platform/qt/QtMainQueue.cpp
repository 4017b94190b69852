#include "Platform/qt/QtMainQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace platform::qt {

namespace {

// Shared between a timer handle (any thread) and the QTimer (GUI thread only).
struct RepeatingState {
    std::atomic<bool> valid{true};
    QThread* mainThread = nullptr;
    QPointer<QTimer> timer;  // touched on the GUI thread only
    Task task;
};

void stopOnMainThread(RepeatingState& state) {
    if (state.timer) {
        state.timer->stop();
        // The timer may be inside its own timeout right now: delete it later.
        state.timer->deleteLater();
        state.timer.clear();
    }
}

class QtRepeatingTimer final : public Timer {
  public:
    explicit QtRepeatingTimer(std::shared_ptr<RepeatingState> state) : state_(std::move(state)) {}
    ~QtRepeatingTimer() override { invalidate(); }

    void invalidate() override {
        state_->valid = false;
        // Off the GUI thread the QTimer notices at its next firing and removes itself.
        if (QThread::currentThread() == state_->mainThread) {
            stopOnMainThread(*state_);
        }
    }
    bool isValid() const override { return state_->valid; }

  private:
    std::shared_ptr<RepeatingState> state_;
};

int toMilliseconds(Duration d) {
    const auto ms = d.count();
    if (ms < 0) {
        return 0;
    }
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

}  // namespace

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {
    if (auto* app = QCoreApplication::instance()) {
        context_->moveToThread(app->thread());
    }
    mainThread_ = context_->thread();
}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(Task task) {
    QMetaObject::invokeMethod(
        context_.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void QtMainQueue::asyncAfter(Duration delay, Task task) {
    // QTimer must be started on the thread it fires on: start it there, counting from now.
    const auto deadline = std::chrono::steady_clock::now() + delay;
    QObject* context = context_.get();
    auto start = [context, deadline, task = std::move(task)]() mutable {
        // Rounded up: a timer never fires before its deadline.
        const auto left = std::chrono::ceil<Duration>(deadline - std::chrono::steady_clock::now());
        QTimer::singleShot(toMilliseconds(left), Qt::PreciseTimer, context, std::move(task));
    };
    if (isMain()) {
        start();
    } else {
        QMetaObject::invokeMethod(context, std::move(start), Qt::QueuedConnection);
    }
}

std::unique_ptr<Timer> QtMainQueue::scheduleRepeating(Duration interval, Duration tolerance, Task task) {
    auto state = std::make_shared<RepeatingState>();
    state->mainThread = mainThread_;
    state->task = std::move(task);
    QObject* context = context_.get();
    auto start = [context, state, interval, tolerance] {
        if (!state->valid) {
            return;
        }
        auto* timer = new QTimer(context);  // owned by the context; removed when invalidated
        timer->setTimerType(tolerance.count() > 0 ? Qt::CoarseTimer : Qt::PreciseTimer);
        timer->setInterval(std::max(1, toMilliseconds(interval)));
        QObject::connect(timer, &QTimer::timeout, timer, [state] {
            if (!state->valid) {
                stopOnMainThread(*state);
                return;
            }
            state->task();
        });
        state->timer = timer;
        timer->start();
    };
    if (isMain()) {
        start();
    } else {
        QMetaObject::invokeMethod(context, std::move(start), Qt::QueuedConnection);
    }
    return std::make_unique<QtRepeatingTimer>(std::move(state));
}

bool QtMainQueue::isMain() const {
    return QThread::currentThread() == mainThread_;
}

}  // namespace platform::qt
