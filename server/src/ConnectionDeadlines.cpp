/*
 * Records, for each peer address and port, which phase its connection is in and since when.
 * Request hooks move a connection from Headers to Body or Handling and back to Headers once
 * answered. A watcher thread started by `start` lists the port's connections every interval and
 * shuts down those waiting too long for headers or a body. Handling has no deadline. `stop`, also
 * run by the destructor, wakes and joins the watcher. `shutDown` reports how many connections were
 * ended.
 */
#include "ConnectionDeadlines.h"

#include <sys/socket.h>

#include "HttpUtil.h"

namespace refserver {

namespace {

std::string peerKey(const std::string& address, int port) {
    return address + "|" + std::to_string(port);
}

}  // namespace

ConnectionDeadlines::ConnectionDeadlines(std::chrono::milliseconds headers, std::chrono::milliseconds body)
    : headers_(headers), body_(body) {}

ConnectionDeadlines::~ConnectionDeadlines() {
    stop();
}

void ConnectionDeadlines::start(int port, std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex_);
        // Cleared so a stopped watcher can be started again.
        stopping_ = false;
    }
    watcher_ = std::thread([this, port, interval] { watch(port, interval); });
}

void ConnectionDeadlines::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The notification ends the watcher's wait at once instead of after the interval.
    wake_.notify_all();
    if (watcher_.joinable()) {
        watcher_.join();
    }
}

void ConnectionDeadlines::headersRead(const httplib::Request& req, bool hasBody) {
    set(req, hasBody ? Phase::Body : Phase::Handling);
}

void ConnectionDeadlines::bodyRead(const httplib::Request& req) {
    set(req, Phase::Handling);
}

void ConnectionDeadlines::answered(const httplib::Request& req) {
    set(req, Phase::Headers);
}

long long ConnectionDeadlines::shutDown() const {
    std::lock_guard lock(mutex_);
    return shutDown_;
}

void ConnectionDeadlines::set(const httplib::Request& req, Phase phase) {
    std::lock_guard lock(mutex_);
    states_[peerKey(req.remote_addr, req.remote_port)] = {phase, Clock::now()};
}

void ConnectionDeadlines::watch(int port, std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    // The predicated wait returns true only when stopping, which ends the loop; a timeout runs one
    // scan.
    while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
        const auto scanned = Clock::now();
        // The lock is released while listing connections so request hooks are not blocked by the
        // scan.
        lock.unlock();
        const auto connections = connectionsOnPort(port);
        lock.lock();
        const auto now = Clock::now();
        // Connections accepted after the scan keep what their requests set meanwhile.
        std::map<std::string, State> live;
        for (const auto& [key, state] : states_) {
            // States set after the scan began are kept even if the scan missed their connection.
            // Older entries survive only if their connection was listed.
            if (state.since >= scanned) {
                live.emplace(key, state);
            }
        }
        for (const auto& connection : connections) {
            const std::string key = peerKey(connection.peerHost, connection.peerPort);
            const auto known = states_.find(key);
            // A connection not seen before waits for its first request's headers from now.
            const State state = known == states_.end() ? State{Phase::Headers, now} : known->second;
            // Handling is never late; only waiting for headers or a body has a deadline.
            const auto late = state.phase == Phase::Headers ? now - state.since > headers_
                              : state.phase == Phase::Body  ? now - state.since > body_
                                                            : false;
            if (late) {
                // Shut down, not closed: the descriptor stays its owner's, whose wait ends now.
                ::shutdown(connection.fd, SHUT_RDWR);
                ++shutDown_;
                // A shut-down connection's entry is dropped from the new map.
                continue;
            }
            live.insert_or_assign(key, state);
        }
        states_ = std::move(live);
    }
}

}  // namespace refserver
