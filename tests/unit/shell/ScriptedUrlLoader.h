/*
 * Serves scripted HTTP answers, chosen by URL path, so tests can drive URL-loading code without a
 * network. A test fills the script with script(), using ScriptedAnswer's factories. The code under
 * test calls startTransport, which logs the request and looks up its path under the mutex, then
 * posts the delivery to the executor it was given. A delivery sends the response and body only for
 * answers without an error, then finishes. A cancelled or dropped task gets nothing. requestsTo
 * reads the log back by path for assertions.
 */
#pragma once

// A URL loader that answers from a script by path, on the executor the caller names: a status and
// a body, a transport error, or no answer at all. It records every request it is given.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UrlLoading.h"

namespace pictavo::testing {

// startTransport reads the fields in order of precedence: never first, then error; status and body
// are delivered only when there is no error.
struct ScriptedAnswer {
    int status = 200;
    std::string body;
    // When set, only didFinish with this error is delivered; status and body are ignored.
    std::optional<platform::UrlError> error;
    bool never = false;  // holds the load without answering

    // A 200 answer whose body is the compact serialisation of value, e.g. {"a":1}.
    static ScriptedAnswer json(const nlohmann::json& value) {
        return {200, value.dump(), std::nullopt, false};
    }
    static ScriptedAnswer text(std::string body) { return {200, std::move(body), std::nullopt, false}; }
    // Status 0 and the empty body are never delivered, because the error suppresses the response.
    static ScriptedAnswer failure(int code, std::string description) {
        return {0, "", platform::UrlError{code, std::move(description)}, false};
    }
    // An answer that never arrives: no callback is ever posted for it.
    static ScriptedAnswer silence() { return {0, "", std::nullopt, true}; }
};

class ScriptedUrlLoader final : public platform::UrlLoader {
  public:
    // Answers requests whose path is `path`; unscripted paths answer 404.
    void script(const std::string& path, ScriptedAnswer answer) {
        std::lock_guard lock(mutex_);
        // A later script for the same path replaces the earlier one.
        answers_[path] = std::move(answer);
    }
    // Returns copies of the logged requests, in arrival order, whose URL parses and has exactly
    // this path; a URL that does not parse never matches.
    std::vector<platform::UrlRequest> requestsTo(const std::string& path) const {
        std::lock_guard lock(mutex_);
        std::vector<platform::UrlRequest> found;
        for (const auto& request : requests_) {
            const auto parts = platform::parseUrl(request.url);
            if (parts && parts->path == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    platform::UrlTaskHandle startTransport(platform::UrlRequest request,
                                           std::shared_ptr<platform::UrlLoadingClient> client,
                                           std::shared_ptr<platform::Executor> deliverOn) override {
        // The default for unscripted paths is a 404 whose body is an empty JSON object.
        ScriptedAnswer answer{404, "{}", std::nullopt, false};
        {
            std::lock_guard lock(mutex_);
            // The request is logged before the lookup, so requestsTo counts held, failed and
            // unscripted requests alike.
            requests_.push_back(request);
            const auto parts = platform::parseUrl(request.url);
            // A URL that fails to parse is looked up under the empty path.
            if (const auto it = answers_.find(parts ? parts->path : ""); it != answers_.end()) {
                // Copied under the lock, so the delivery, which runs without it, is unaffected by
                // later calls to script.
                answer = it->second;
            }
        }
        auto task = std::make_shared<Task>();
        if (answer.never) {
            // The task keeps the client alive for as long as the caller holds the handle, though
            // nothing is ever delivered to it.
            task->heldClient = client;
            return task;
        }
        // Only a weak reference is captured. If the caller drops the task before the executor
        // runs, lock fails and nothing is delivered. cancel() has the same effect through the
        // flag.
        std::weak_ptr<Task> weak = task;
        deliverOn->async([weak, client, answer, url = request.url] {
            const auto alive = weak.lock();
            if (!alive || alive->cancelled) {
                return;
            }
            if (!answer.error) {
                platform::UrlResponse response;
                response.statusCode = answer.status;
                response.url = url;
                // Every delivered response claims a JSON content type, even for text() bodies.
                response.headers.set("Content-Type", "application/json");
                client->didReceiveResponse(response);
                client->didReceiveData(answer.body);
            }
            client->didFinish(answer.error);
        });
        return task;
    }

  private:
    // The handle returned to callers: its lifetime and its flag decide whether a posted delivery
    // still runs.
    struct Task final : platform::UrlTask {
        void cancel() override { cancelled = true; }
        bool cancelled = false;
        std::shared_ptr<platform::UrlLoadingClient> heldClient;
    };

    // Mutable so that the const requestsTo can lock it; it guards answers_ and requests_ but is
    // not held during delivery.
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedAnswer> answers_;
    std::vector<platform::UrlRequest> requests_;
};

}  // namespace pictavo::testing
