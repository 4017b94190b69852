/*
 * Implements the scripted loader: startTransport records each request under mutex_, picks its
 * answer with choose, and either parks it in held_ or passes it to deliver. deliver builds a
 * closure that replays the answer as client callbacks on the requester's executor, routed first
 * through the loader's own SerialQueue once deliverFromOwnThread has made one. The release calls
 * move entries out of held_ under the lock and deliver them after unlocking, because deliver takes
 * mutex_ itself. The delivery-thread list and the dropped-handle counter sit in shared_ptrs
 * captured by the closures and tasks, so they stay valid however long those live.
 */
#include "Platform/testing/ScriptedUrlLoader.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace platform::testing {

// The handle given to the requester: cancel only sets a flag that delivery checks before any
// callback. Built with heldDropped_ for a held request, its destructor counts the requester
// letting go, since held_ keeps only a weak_ptr.
struct ScriptedUrlLoader::Task final : UrlTask {
    explicit Task(std::shared_ptr<std::atomic<int>> dropped = nullptr) : dropped_(std::move(dropped)) {}
    ~Task() override {
        if (dropped_) {
            ++*dropped_;
        }
    }
    void cancel() override { cancelled = true; }
    std::atomic<bool> cancelled{false};
    std::shared_ptr<std::atomic<int>> dropped_;  // set for a held request
};

namespace {

std::string pathOf(const std::string& url) {
    const auto parts = parseUrl(url);
    // An empty path when parseUrl fails, so such a request matches only a "*" pattern or an exact
    // empty pattern.
    return parts ? parts->path : "";
}

// How closely `pattern` matches `path`: nullopt when it does not; the path itself beats every
// prefix, a longer prefix a shorter one.
std::optional<std::size_t> closeness(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*') {
        const std::string_view prefix(pattern.data(), pattern.size() - 1);
        if (std::string_view(path).substr(0, prefix.size()) == prefix) {
            return prefix.size();
        }
        return std::nullopt;
    }
    if (pattern == path) {
        return std::numeric_limits<std::size_t>::max();
    }
    return std::nullopt;
}

// The entry of `rules` whose pattern matches `path` most closely, among those `usable` accepts.
template <class Map, class Usable>
typename Map::iterator closest(Map& rules, const std::string& path, Usable usable) {
    auto best = rules.end();
    std::size_t bestCloseness = 0;
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        const auto match = closeness(it->first, path);
        // The first match is taken even at closeness 0 (pattern "*"); strict > then keeps the
        // earliest in map order among equal ranks.
        if (match && usable(it->second) && (best == rules.end() || *match > bestCloseness)) {
            best = it;
            bestCloseness = *match;
        }
    }
    return best;
}

}  // namespace

std::string ScriptedUrlLoader::Recorded::path() const {
    return pathOf(request.url);
}

ScriptedUrlLoader::~ScriptedUrlLoader() = default;

void ScriptedUrlLoader::answer(const std::string& pattern, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier standing answer for the same pattern string.
    byPattern_[pattern] = std::move(answer);
}

void ScriptedUrlLoader::answerNext(ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    sequence_.push_back(std::move(answer));
}

void ScriptedUrlLoader::answerNext(const std::string& pattern, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    // Each pattern keeps its own FIFO queue; an emptied queue stays in the map, and choose skips
    // it through closest's usable test.
    queuedByPattern_[pattern].push_back(std::move(answer));
}

void ScriptedUrlLoader::forgetAnswers() {
    // Leaves others_, decide_, reachability_, the recorded requests and held_ as they are.
    std::lock_guard lock(mutex_);
    sequence_.clear();
    queuedByPattern_.clear();
    byPattern_.clear();
    holdPatterns_.clear();
}

void ScriptedUrlLoader::answerOthers(ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    others_ = std::move(answer);
}

void ScriptedUrlLoader::decideWith(std::function<std::optional<ScriptedAnswer>(const UrlRequest&)> decide) {
    std::lock_guard lock(mutex_);
    decide_ = std::move(decide);
}

void ScriptedUrlLoader::followReachability(std::shared_ptr<FakeReachability> reachability) {
    std::lock_guard lock(mutex_);
    reachability_ = std::move(reachability);
}

void ScriptedUrlLoader::deliverFromOwnThread() {
    std::lock_guard lock(mutex_);
    if (!engine_) {
        engine_ = std::make_unique<SerialQueue>("scripted-url-loader");
    }
}

std::vector<ScriptedUrlLoader::Recorded> ScriptedUrlLoader::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<UrlRequest> ScriptedUrlLoader::requestsTo(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<UrlRequest> found;
    for (const auto& recorded : requests_) {
        if (recorded.path() == path) {
            found.push_back(recorded.request);
        }
    }
    return found;
}

bool ScriptedUrlLoader::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Counts every request recorded since the last clearRequests, not only those sent during this
    // call; false when the timeout passes first.
    return sent_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void ScriptedUrlLoader::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::vector<std::thread::id> ScriptedUrlLoader::deliveryThreads() const {
    // Takes deliveryMutex_ rather than mutex_, the same lock the delivery closures take when they
    // record their thread.
    std::lock_guard lock(*deliveryMutex_);
    return *deliveryThreads_;
}

std::vector<std::string> ScriptedUrlLoader::heldUrls() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> urls;
    for (const auto& held : held_) {
        urls.push_back(held.url);
    }
    return urls;
}

bool ScriptedUrlLoader::release(const std::string& url, ScriptedAnswer answer) {
    Held held;
    {
        std::lock_guard lock(mutex_);
        // Only the oldest entry whose url is exactly equal is released, and the answer passed in
        // replaces whatever it was held with, a bare hold included.
        const auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.url == url; });
        if (it == held_.end()) {
            return false;
        }
        held = std::move(*it);
        held_.erase(it);
    }
    // task.lock() is null if the requester has dropped its handle; the answer is still delivered
    // then, since the closure skips only a live, cancelled task.
    deliver(held.task.lock(), std::move(held.client), std::move(held.deliverOn), std::move(answer),
            std::move(held.url));
    return true;
}

void ScriptedUrlLoader::releaseAll(ScriptedAnswer answer) {
    std::vector<Held> held;
    {
        std::lock_guard lock(mutex_);
        // The swap empties held_ under the lock, so requests held while these are delivered stay
        // held; each gets its own copy of answer.
        held.swap(held_);
    }
    for (auto& h : held) {
        deliver(h.task.lock(), std::move(h.client), std::move(h.deliverOn), answer, std::move(h.url));
    }
}

void ScriptedUrlLoader::holdAt(const std::string& pattern) {
    std::lock_guard lock(mutex_);
    holdPatterns_.push_back(pattern);
}

std::size_t ScriptedUrlLoader::releaseAt(const std::string& pattern) {
    return releaseMatching(pattern, false);
}

std::size_t ScriptedUrlLoader::releaseHeld() {
    // "*" has an empty prefix and matches every path, so every held request that carries an answer
    // is released.
    return releaseMatching("*", true);
}

std::size_t ScriptedUrlLoader::releaseMatching(const std::string& pattern, bool stopEveryHold) {
    std::vector<Held> released;
    {
        std::lock_guard lock(mutex_);
        if (stopEveryHold) {
            holdPatterns_.clear();
        } else {
            // Only this exact pattern string stops holding; another pattern that also matches
            // keeps holding new requests.
            std::erase(holdPatterns_, pattern);
        }
        for (auto it = held_.begin(); it != held_.end();) {
            // Entries from a bare hold() carry no answer and stay held; only release or releaseAll
            // can answer them.
            if (it->answer && closeness(pattern, pathOf(it->url))) {
                released.push_back(std::move(*it));
                it = held_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& h : released) {
        deliver(h.task.lock(), std::move(h.client), std::move(h.deliverOn), std::move(*h.answer),
                std::move(h.url));
    }
    return released.size();
}

ScriptedAnswer ScriptedUrlLoader::choose(const UrlRequest& request) {
    // Priority: the global sequence, then the closest non-empty per-pattern queue, then the
    // closest standing answer, else others_. The queue is looked up before the sequence test but
    // is only consumed when the sequence is empty.
    ScriptedAnswer chosen = others_;
    const auto path = pathOf(request.url);
    const auto queued = closest(queuedByPattern_, path, [](const auto& queue) { return !queue.empty(); });
    if (!sequence_.empty()) {
        chosen = std::move(sequence_.front());
        sequence_.pop_front();
    } else if (queued != queuedByPattern_.end()) {
        chosen = std::move(queued->second.front());
        queued->second.pop_front();
    } else if (const auto it = closest(byPattern_, path, [](const auto&) { return true; });
               it != byPattern_.end()) {
        chosen = it->second;
    }
    // decide_ sees only answers that are a 200 response, so 404 defaults, failures and bare holds
    // pass it by; returning nullopt keeps the scripted answer.
    if (decide_ && chosen.isResponse(200)) {
        if (auto decided = decide_(request)) {
            chosen = std::move(*decided);
        }
    }
    return chosen;
}

UrlTaskHandle ScriptedUrlLoader::startTransport(UrlRequest request, std::shared_ptr<UrlLoadingClient> client,
                                                std::shared_ptr<Executor> deliverOn) {
    std::unique_lock lock(mutex_);
    // The check comes before choose, so an offline request takes no queued answer, is not recorded
    // and does not wake waitForRequests.
    if (reachability_ && reachability_->status() == ReachabilityStatus::NotReachable) {
        lock.unlock();
        // Offline: the request never leaves.
        auto task = std::make_shared<Task>();
        deliver(task, std::move(client), std::move(deliverOn),
                ScriptedAnswer::failure(url_error::kNotConnectedToInternet,
                                        "The Internet connection appears to be offline."),
                request.url);
        return task;
    }
    auto answer = choose(request);
    // Recorded with the chosen answer before the hold decision, so requests() lists held requests
    // too.
    requests_.push_back({request.url, request.body, request.headers.fields(), answer, request});
    sent_.notify_all();
    const auto path = pathOf(request.url);
    const bool heldHere =
        std::any_of(holdPatterns_.begin(), holdPatterns_.end(),
                    [&](const std::string& pattern) { return closeness(pattern, path).has_value(); });
    // Held when the answer is a bare hold, is marked held(), or the path matches any holdAt
    // pattern; a bare hold stores no answer to give on releaseAt.
    if (answer.kind == ScriptedAnswer::Kind::Hold || answer.heldUntilReleased || heldHere) {
        auto task = std::make_shared<Task>(heldDropped_);
        std::optional<ScriptedAnswer> heldWith;
        if (answer.kind != ScriptedAnswer::Kind::Hold) {
            heldWith = std::move(answer);
        }
        // held_ keeps only a weak_ptr to the task, so the requester owns it and dropping it raises
        // heldDropped_.
        held_.push_back({request.url, std::move(heldWith), std::move(client), std::move(deliverOn), task});
        return task;
    }
    // Unlocked before deliver, which locks mutex_ itself to read engine_.
    lock.unlock();
    auto task = std::make_shared<Task>();
    deliver(task, std::move(client), std::move(deliverOn), std::move(answer), std::move(request.url));
    return task;
}

void ScriptedUrlLoader::deliver(const std::shared_ptr<Task>& task, std::shared_ptr<UrlLoadingClient> client,
                                std::shared_ptr<Executor> deliverOn, ScriptedAnswer answer, std::string url) {
    // Weak so a queued delivery does not keep the task alive; a task already destroyed still gets
    // its answer delivered.
    std::weak_ptr<Task> weak = task;
    // The work holds the client, never the executor: a queue must not hold the last reference to
    // itself.
    auto work = [weak, client = std::move(client), answer = std::move(answer), url = std::move(url),
                 threads = deliveryThreads_, threadsMutex = deliveryMutex_] {
        const auto alive = weak.lock();
        // A cancelled task gets no callbacks at all, and its thread is not recorded.
        if (alive && alive->cancelled) {
            return;
        }
        {
            std::lock_guard lock(*threadsMutex);
            threads->push_back(std::this_thread::get_id());
        }
        // A failure reports only didFinish with the error; no response or data is sent.
        if (answer.kind == ScriptedAnswer::Kind::Fail) {
            client->didFinish(answer.error);
            return;
        }
        // A response is replayed as didReceiveResponse, then didReceiveData only for a non-empty
        // body, then didFinish with no error; Content-Type is left out when the answer's is empty.
        UrlResponse response;
        response.statusCode = answer.status;
        response.url = url;
        if (!answer.contentType.empty()) {
            response.headers.set("Content-Type", answer.contentType);
        }
        client->didReceiveResponse(response);
        if (!answer.body.empty()) {
            client->didReceiveData(answer.body);
        }
        client->didFinish(std::nullopt);
    };
    SerialQueue* engine = nullptr;
    {
        // engine_ is read under mutex_ because deliverFromOwnThread may create it from another
        // thread; it is never reset once made, so the raw pointer stays usable while the loader
        // lives.
        std::lock_guard lock(mutex_);
        engine = engine_.get();
    }
    if (engine != nullptr) {
        // The hop onto the requester's executor is itself made from the engine's queue, so the
        // work is handed over from the loader's thread rather than the caller's.
        engine->async([deliverOn = std::move(deliverOn), work = std::move(work)]() mutable {
            deliverOn->async(std::move(work));
        });
    } else {
        deliverOn->async(std::move(work));
    }
}

}  // namespace platform::testing
