#pragma once

// The one URL loader tests script instead of the network. Each request is recorded and answered on
// the executor its requester names: from the answers queued in sequence first, else from the answers
// queued for its path, else by its path, else with the default answer (404 "{}" unless told
// otherwise). A path pattern is a path, or a prefix ending in '*' ("/img/*" is every path under
// /img/); where several match, the path itself comes first, then the longest prefix. An answer is a
// response (status, body), a transport failure, or a hold: the request then waits until the test
// releases it. A response can be held too, and is then given when the test releases it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/SerialQueue.h"
#include "Platform/UrlLoading.h"
#include "Platform/testing/Fakes.h"

namespace platform::testing {

struct ScriptedAnswer {
    enum class Kind { Respond, Fail, Hold };
    Kind kind = Kind::Respond;
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    UrlError error;
    // A name the test gives the answer, read back from the recorded requests.
    std::string label;
    // Held until the test releases it (releaseHeld, releaseAt), then given.
    bool heldUntilReleased = false;

    static ScriptedAnswer json(const nlohmann::json& value, int status = 200) {
        return respond(status, value.dump());
    }
    static ScriptedAnswer text(std::string body, int status = 200) {
        return respond(status, std::move(body));
    }
    static ScriptedAnswer respond(int status, std::string body,
                                  std::string contentType = "application/json") {
        ScriptedAnswer answer;
        answer.status = status;
        answer.body = std::move(body);
        answer.contentType = std::move(contentType);
        return answer;
    }
    static ScriptedAnswer failure(int code, std::string description) {
        ScriptedAnswer answer;
        answer.kind = Kind::Fail;
        answer.status = 0;
        answer.error = UrlError{code, std::move(description)};
        return answer;
    }
    // The connection went before the answer arrived.
    static ScriptedAnswer connectionLost() {
        return failure(url_error::kNetworkConnectionLost, "The network connection was lost.");
    }
    // Taken, and never answered until the test releases it.
    static ScriptedAnswer hold() {
        ScriptedAnswer answer;
        answer.kind = Kind::Hold;
        answer.status = 0;
        return answer;
    }
    ScriptedAnswer held() && {
        heldUntilReleased = true;
        return std::move(*this);
    }
    ScriptedAnswer labelled(std::string name) && {
        label = std::move(name);
        return std::move(*this);
    }
    bool isResponse(int code) const { return kind == Kind::Respond && status == code; }
};

class ScriptedUrlLoader final : public UrlLoader {
  public:
    struct Recorded {
        std::string url;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        ScriptedAnswer answer;
        UrlRequest request;
        std::string path() const;
    };

    ScriptedUrlLoader() = default;
    ~ScriptedUrlLoader() override;
    ScriptedUrlLoader(const ScriptedUrlLoader&) = delete;
    ScriptedUrlLoader& operator=(const ScriptedUrlLoader&) = delete;

    // Every later request matching the path pattern gets `answer` (unless a queued answer comes first).
    void answer(const std::string& pattern, ScriptedAnswer answer);
    // The next request, whatever its path, gets `answer`; queued answers go in order.
    void answerNext(ScriptedAnswer answer);
    // The next request matching the path pattern gets `answer`; queued answers go in order.
    void answerNext(const std::string& pattern, ScriptedAnswer answer);
    // Forgets every answer given above and every hold by pattern (requests already held stay held).
    void forgetAnswers();
    // What requests nothing else answers get (404 "{}" until set).
    void answerOthers(ScriptedAnswer answer);
    // Consulted for every request the script would answer with a 200: its answer replaces the
    // script's when it gives one (a collector refusing some contents).
    void decideWith(std::function<std::optional<ScriptedAnswer>(const UrlRequest&)> decide);
    // While `reachability` says the network is unreachable, requests fail with -1009 before they
    // are recorded as sent.
    void followReachability(std::shared_ptr<FakeReachability> reachability);
    // Answers are handed over from a thread of the loader's own, as an HTTP engine does, instead of
    // being queued on the requester's executor at once.
    void deliverFromOwnThread();

    // Every request sent, in order, with the answer it got.
    std::vector<Recorded> requests() const;
    // The requests sent to `path`.
    std::vector<UrlRequest> requestsTo(const std::string& path) const;
    // Waits (at most `timeout` of real time) until `count` requests have been sent.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void clearRequests();
    // The threads that ran the requesters' callbacks, one per answer delivered.
    std::vector<std::thread::id> deliveryThreads() const;

    // Held requests, oldest first: their addresses.
    std::vector<std::string> heldUrls() const;
    // Answers the oldest held request for `url` with `answer`; false when none is held.
    bool release(const std::string& url, ScriptedAnswer answer);
    // Answers every held request with `answer`.
    void releaseAll(ScriptedAnswer answer = ScriptedAnswer::connectionLost());
    // From now on, requests matching the path pattern are held with the answer they get.
    void holdAt(const std::string& pattern);
    // Stops holding at the pattern and gives each request held at a path it matches (oldest first)
    // the answer it was held with; the number released.
    std::size_t releaseAt(const std::string& pattern);
    // Stops every hold by pattern and gives every request held with an answer that answer.
    std::size_t releaseHeld();
    // Held requests whose requester has dropped its handle.
    int heldDropped() const { return *heldDropped_; }

    UrlTaskHandle startTransport(UrlRequest request, std::shared_ptr<UrlLoadingClient> client,
                                 std::shared_ptr<Executor> deliverOn) override;

  private:
    struct Task;
    struct Held {
        std::string url;
        std::optional<ScriptedAnswer> answer;  // what it was held with, if anything
        std::shared_ptr<UrlLoadingClient> client;
        std::shared_ptr<Executor> deliverOn;
        std::weak_ptr<Task> task;
    };
    ScriptedAnswer choose(const UrlRequest& request);
    std::size_t releaseMatching(const std::string& pattern, bool stopEveryHold);
    void deliver(const std::shared_ptr<Task>& task, std::shared_ptr<UrlLoadingClient> client,
                 std::shared_ptr<Executor> deliverOn, ScriptedAnswer answer, std::string url);

    mutable std::mutex mutex_;
    std::condition_variable sent_;
    std::deque<ScriptedAnswer> sequence_;
    std::map<std::string, std::deque<ScriptedAnswer>> queuedByPattern_;
    std::map<std::string, ScriptedAnswer> byPattern_;
    std::vector<std::string> holdPatterns_;
    ScriptedAnswer others_ = ScriptedAnswer::respond(404, "{}");
    std::function<std::optional<ScriptedAnswer>(const UrlRequest&)> decide_;
    std::shared_ptr<FakeReachability> reachability_;
    std::vector<Recorded> requests_;
    std::vector<Held> held_;
    std::shared_ptr<std::vector<std::thread::id>> deliveryThreads_ =
        std::make_shared<std::vector<std::thread::id>>();
    std::shared_ptr<std::mutex> deliveryMutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::atomic<int>> heldDropped_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<SerialQueue> engine_;
};

}  // namespace platform::testing
