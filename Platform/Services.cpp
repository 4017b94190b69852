/*
 * Holds one Services in a function-local static made on first use; installing move-assigns all of
 * it at once.
 */
#include "Platform/Services.h"

namespace platform {

namespace {
Services& slot() {
    static Services installed;
    return installed;
}
}  // namespace

Services& services() {
    return slot();
}

void installServices(Services services) {
    slot() = std::move(services);
}

}  // namespace platform
