/*
 * Watches the signal's descriptor with a QSocketNotifier and posts a memory warning whenever
 * consume reports one.
 */
#include "Platform/qt/QtMemoryWarning.h"

namespace platform::qt {

QtMemoryWarning::QtMemoryWarning(std::shared_ptr<NotificationCenter> center) : center_(std::move(center)) {
    // Without a descriptor, no notifier is made and no warning is posted.
    if (signal_.fd() < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signal_.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        if (signal_.consume() && center_) {
            center_->post(notifications::kDidReceiveMemoryWarning);
        }
    });
}

QtMemoryWarning::~QtMemoryWarning() = default;

}  // namespace platform::qt
