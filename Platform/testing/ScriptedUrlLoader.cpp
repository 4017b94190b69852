#include "Platform/testing/ScriptedUrlLoader.h"

#include <algorithm>

namespace platform::testing {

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

std::string ScriptedUrlLoader::Recorded::path() const {
    const auto parts = parseUrl(request.url);
    return parts ? parts->path : "";
}

ScriptedUrlLoader::~ScriptedUrlLoader() = default;

void ScriptedUrlLoader::answer(const std::string& path, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    byPath_[path] = std::move(answer);
}

void ScriptedUrlLoader::answerNext(ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    sequence_.push_back(std::move(answer));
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
    return sent_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void ScriptedUrlLoader::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::vector<std::thread::id> ScriptedUrlLoader::deliveryThreads() const {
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
        const auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.url == url; });
        if (it == held_.end()) {
            return false;
        }
        held = std::move(*it);
        held_.erase(it);
    }
    deliver(held.task.lock(), std::move(held.client), std::move(held.deliverOn), std::move(answer),
            std::move(held.url));
    return true;
}

void ScriptedUrlLoader::releaseAll(ScriptedAnswer answer) {
    std::vector<Held> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
    }
    for (auto& h : held) {
        deliver(h.task.lock(), std::move(h.client), std::move(h.deliverOn), answer, std::move(h.url));
    }
}

ScriptedAnswer ScriptedUrlLoader::choose(const UrlRequest& request) {
    ScriptedAnswer chosen = others_;
    if (!sequence_.empty()) {
        chosen = std::move(sequence_.front());
        sequence_.pop_front();
    } else {
        const auto parts = parseUrl(request.url);
        if (const auto it = byPath_.find(parts ? parts->path : ""); it != byPath_.end()) {
            chosen = it->second;
        }
    }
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
    requests_.push_back({request.url, request.body, request.headers.fields(), answer, request});
    sent_.notify_all();
    if (answer.kind == ScriptedAnswer::Kind::Hold) {
        auto task = std::make_shared<Task>(heldDropped_);
        held_.push_back({request.url, std::move(client), std::move(deliverOn), task});
        return task;
    }
    lock.unlock();
    auto task = std::make_shared<Task>();
    deliver(task, std::move(client), std::move(deliverOn), std::move(answer), std::move(request.url));
    return task;
}

void ScriptedUrlLoader::deliver(const std::shared_ptr<Task>& task, std::shared_ptr<UrlLoadingClient> client,
                                std::shared_ptr<Executor> deliverOn, ScriptedAnswer answer, std::string url) {
    std::weak_ptr<Task> weak = task;
    // The work holds the client, never the executor: a queue must not hold the last reference to
    // itself.
    auto work = [weak, client = std::move(client), answer = std::move(answer), url = std::move(url),
                 threads = deliveryThreads_, threadsMutex = deliveryMutex_] {
        const auto alive = weak.lock();
        if (alive && alive->cancelled) {
            return;
        }
        {
            std::lock_guard lock(*threadsMutex);
            threads->push_back(std::this_thread::get_id());
        }
        if (answer.kind == ScriptedAnswer::Kind::Fail) {
            client->didFinish(answer.error);
            return;
        }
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
        std::lock_guard lock(mutex_);
        engine = engine_.get();
    }
    if (engine != nullptr) {
        engine->async([deliverOn = std::move(deliverOn), work = std::move(work)]() mutable {
            deliverOn->async(std::move(work));
        });
    } else {
        deliverOn->async(std::move(work));
    }
}

}  // namespace platform::testing
