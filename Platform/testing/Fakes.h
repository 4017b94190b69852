/*
 * Test doubles for the platform's device, reachability, permissions and window-host interfaces:
 * each returns what the test put in its public fields (or, for permissions, set through setters)
 * and records what the code under test asked for. FakeDevice's tracking request and
 * FakeReachability's change run their callbacks synchronously on the caller's thread. Only
 * FakePermissions locks; FakeReachability makes just its status atomic so it can be read from
 * another queue.
 */
#pragma once

// Deterministic stand-ins for the device, reachability, permissions and the window host.

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Device.h"
#include "Platform/Permissions.h"
#include "Platform/Reachability.h"
#include "Platform/Services.h"

namespace platform::testing {

class FakeDevice final : public Device {
  public:
    std::string systemVersion() const override { return systemVersionValue; }
    std::string modelIdentifier() const override { return model; }
    std::string marketingName() const override { return marketing; }
    Size screenSize() const override { return screen; }
    double screenScale() const override { return 3; }
    Idiom idiom() const override { return idiomValue; }
    EdgeInsets safeAreaInsets() const override { return safeArea; }
    std::optional<std::string> vendorIdentifier() const override { return vendorId; }
    std::string advertisingIdentifier() const override {
        // The advertising identifier is given only while tracking is Authorized; any other status
        // yields kZeroAdvertisingIdentifier, so a test flips tracking to see both cases.
        return tracking == TrackingStatus::Authorized ? advertisingId : kZeroAdvertisingIdentifier;
    }
    TrackingStatus trackingStatus() const override { return tracking; }
    void requestTrackingAuthorization(std::function<void(TrackingStatus)> answer) override {
        ++trackingRequests;
        // The answer is adopted before the callback runs, so trackingStatus already reports it
        // inside the callback; with the defaults a request turns NotDetermined into Denied.
        tracking = trackingAnswer;
        answer(tracking);
    }
    std::vector<std::string> preferredLanguages() const override { return languages; }
    std::string localeIdentifier() const override { return locale; }
    std::optional<std::string> regionCode() const override { return region; }
    std::string makeUuid() const override;
    long utcOffsetSeconds(std::chrono::system_clock::time_point) const override { return utcOffset; }
    std::string timeZoneName() const override { return "Test/Zone"; }

    std::string systemVersionValue = "17.2";
    std::string model = "iPhone15,2";
    std::string marketing = "iPhone 14 Pro";
    Size screen{390, 844};
    Idiom idiomValue = Idiom::Phone;
    EdgeInsets safeArea{47, 0, 34, 0};
    std::optional<std::string> vendorId = std::string("11111111-2222-3333-4444-555555555555");
    std::string advertisingId = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    TrackingStatus tracking = TrackingStatus::NotDetermined;
    TrackingStatus trackingAnswer = TrackingStatus::Denied;
    int trackingRequests = 0;
    std::vector<std::string> languages{"en-US"};
    std::string locale = "en_US";
    std::optional<std::string> region = std::string("US");
    long utcOffset = 0;
    // Uuids handed out in order, then "00000000-0000-4000-8000-<counter>".
    std::vector<std::string> uuids;
    // Index into uuids for the next call, mutable because makeUuid is const; it keeps counting
    // past the end of the list and feeds the generated form.
    mutable std::size_t uuidCount = 0;
};

class FakeReachability final : public Reachability {
  public:
    void startMonitoring() override { started = true; }
    ReachabilityStatus status() const override { return statusValue; }
    std::string radioTechnology() const override { return radio; }
    std::string carrierName() const override { return carrier; }
    void setStatusChangeHandler(std::function<void(ReachabilityStatus)> handler) override {
        onChange = std::move(handler);
    }
    // The status is stored before the handler runs, so a handler reading status() sees the new
    // value; with no handler set the change is only stored.
    void change(ReachabilityStatus s) {
        statusValue = s;
        if (onChange) {
            onChange(s);
        }
    }

    bool started = false;
    // Read on any queue (like the real status); the test sets it.
    std::atomic<ReachabilityStatus> statusValue{ReachabilityStatus::ViaWiFi};
    std::string radio;
    std::string carrier;
    std::function<void(ReachabilityStatus)> onChange;
};

class FakePermissions final : public Permissions {
  public:
    PermissionStatus status(PermissionKind kind) const override;
    void request(PermissionKind kind, std::function<void(PermissionStatus)> answer) override;
    // What the platform answers when asked, per kind (default: Authorized).
    void setStatus(PermissionKind kind, PermissionStatus status);
    // Sets what request answers and stores for this kind; it stays in force for every later
    // request until set again.
    void setAnswer(PermissionKind kind, PermissionStatus answer);
    // How many times request was called for the kind, counted even when the answer was
    // NotDetermined; 0 if never asked.
    int requests(PermissionKind kind) const;

  private:
    mutable std::mutex mutex_;
    std::map<PermissionKind, PermissionStatus> status_;
    std::map<PermissionKind, PermissionStatus> answers_;
    std::map<PermissionKind, int> requests_;
};

class RecordingWindowHost final : public WindowHost {
  public:
    // Holds a strong reference to each window, in the order shown, so the test can inspect them
    // after the code under test lets go.
    void show(std::shared_ptr<ui::Window> window) override { shown.push_back(std::move(window)); }
    std::vector<std::shared_ptr<ui::Window>> shown;
};

}  // namespace platform::testing
