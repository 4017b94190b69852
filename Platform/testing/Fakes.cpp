/*
 * Backs FakeDevice's uuid supply and FakePermissions, whose status, answer and request-count maps
 * share one mutex so tests can read and request from different threads.
 */
#include "Platform/testing/Fakes.h"

#include <cstdio>

namespace platform::testing {

std::string FakeDevice::makeUuid() const {
    // The counter advances on every call, listed or not: with two listed uuids the third call
    // takes n = 2 and its last group is 000000000002.
    const auto n = uuidCount++;
    if (n < uuids.size()) {
        return uuids[n];
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012zu", n);
    return buf;
}

PermissionStatus FakePermissions::status(PermissionKind kind) const {
    std::lock_guard lock(mutex_);
    const auto it = status_.find(kind);
    return it == status_.end() ? PermissionStatus::NotDetermined : it->second;
}

void FakePermissions::request(PermissionKind kind, std::function<void(PermissionStatus)> answer) {
    PermissionStatus given;
    {
        std::lock_guard lock(mutex_);
        ++requests_[kind];
        const auto it = answers_.find(kind);
        given = it == answers_.end() ? PermissionStatus::Authorized : it->second;
        // A NotDetermined answer leaves the stored status untouched, so status keeps reporting
        // whatever was there before.
        if (given != PermissionStatus::NotDetermined) {
            status_[kind] = given;
        }
    }
    // Called after the lock is released, so a callback that calls status or request again does not
    // deadlock on the mutex.
    answer(given);
}

void FakePermissions::setStatus(PermissionKind kind, PermissionStatus status) {
    std::lock_guard lock(mutex_);
    status_[kind] = status;
}

void FakePermissions::setAnswer(PermissionKind kind, PermissionStatus answer) {
    std::lock_guard lock(mutex_);
    answers_[kind] = answer;
}

int FakePermissions::requests(PermissionKind kind) const {
    std::lock_guard lock(mutex_);
    const auto it = requests_.find(kind);
    return it == requests_.end() ? 0 : it->second;
}

}  // namespace platform::testing
