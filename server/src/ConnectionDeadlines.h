#pragma once

// Deadlines for the HTTP connections of one listening port. The HTTP library waits for each read with a
// timeout that starts again with every byte, so a client sending one byte every few seconds would hold a
// thread for ever. Here every connection gets a deadline for its request's headers (from its accept or
// its previous answer) and one for the body (from the end of the headers); a connection past its deadline
// is shut down, which ends the library's wait. Handlers themselves take as long as they take.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace refserver {

class ConnectionDeadlines {
  public:
    using Clock = std::chrono::steady_clock;

    ConnectionDeadlines(std::chrono::milliseconds headers, std::chrono::milliseconds body);
    ~ConnectionDeadlines();
    ConnectionDeadlines(const ConnectionDeadlines&) = delete;
    ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;

    // Starts watching the connections of `port` (checked every `interval`).
    void start(int port, std::chrono::milliseconds interval = std::chrono::milliseconds(500));
    void stop();

    // The request's headers have arrived; its body (when it has one) is read next.
    void headersRead(const httplib::Request& req, bool hasBody);
    // The request's body has been read (or refused): no deadline while the handler works.
    void bodyRead(const httplib::Request& req);
    // The answer is about to be written: the next request's headers are due from now.
    void answered(const httplib::Request& req);

    // How many connections were shut down for missing a deadline.
    long long shutDown() const;

  private:
    enum class Phase { Headers, Body, Handling };
    struct State {
        Phase phase = Phase::Headers;
        Clock::time_point since;
    };
    void set(const httplib::Request& req, Phase phase);
    void watch(int port, std::chrono::milliseconds interval);

    const std::chrono::milliseconds headers_;
    const std::chrono::milliseconds body_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, State> states_;  // by the peer's address and port
    long long shutDown_ = 0;
    std::thread watcher_;
};

}  // namespace refserver
