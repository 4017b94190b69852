/*
 * Builds the JSON answers every endpoint sends and recovers the request facts the handlers need:
 * content type, base URL and loopback origin. It also finds and shuts down the socket behind a
 * request, and turns a form-encoded or multipart body into fields and files. Answers go through
 * sendJson, which serialises with dumpJson so invalid UTF-8 is replaced rather than thrown on.
 * connectionsOnPort walks the process's open descriptors, and dropConnection picks from them the
 * one whose peer matches the request. readPostBody reads the Content-Type through
 * requestContentType, so it dispatches on the client's own header when a saved copy exists.
 */
#include "HttpUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "Store.h"

namespace refserver {

using nlohmann::json;

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(dumpJson(body), "application/json");
}

void sendData(httplib::Response& res, const json& data) {
    sendJson(res, 200, {{"code", 0}, {"message", "success"}, {"data", data}});
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, {{"code", status}, {"message", message}});
}

std::string requestContentType(const httplib::Request& req) {
    // The saved copy of the client's Content-Type is preferred; the plain header is read only when
    // none was saved.
    if (req.has_header(kOriginalContentType)) {
        return req.get_header_value(kOriginalContentType);
    }
    return req.get_header_value("Content-Type");
}

std::string baseUrl(const httplib::Request& req) {
    const std::string host = req.get_header_value("Host");
    // Only letters, digits, '.', '-', ':' and brackets are accepted, up to 255 characters, so a
    // Host with a slash, space or quote is never copied into URLs: "host1:8080" is kept, while
    // "a/b" falls back to the local address.
    const bool usable =
        !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '-' || c == ':' || c == '[' || c == ']';
        });
    if (usable) {
        return "http://" + host;
    }
    const bool v6 = req.local_addr.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + req.local_addr + "]" : req.local_addr) + ":" +
           std::to_string(req.local_port);
}

bool isLoopbackAddress(std::string_view address) {
    // Covers IPv6 loopback, any 127.x.x.x address, and IPv4 loopback written as an IPv4-mapped
    // IPv6 address, as a dual-stack socket reports it. substr on a shorter address just yields a
    // shorter view, so short inputs compare unequal instead of failing.
    return address == "::1" || address.substr(0, 4) == "127." || address.substr(0, 11) == "::ffff:127.";
}

namespace {

// Gives -1 for families other than IPv4 and IPv6, such as Unix sockets.
int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return -1;
}

// The buffer starts zeroed, so an address of any other family comes back as an empty string.
std::string hostOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    }
    return text;
}

}  // namespace

std::vector<ServedConnection> connectionsOnPort(int localPort) {
    namespace fs = std::filesystem;
    std::vector<ServedConnection> found;
    std::error_code ec;
    // The error_code overloads keep a vanished descriptor or an unreadable directory from
    // throwing; any error ends the scan with what was found so far.
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int fd = -1;
        // Entry names are descriptor numbers; any name that does not parse as an integer is
        // skipped.
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // Both calls fail on descriptors that are not sockets, and getpeername fails on listening
        // sockets, which have no peer, so only connected sockets remain.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
            continue;
        }
        // Matches on the local port only, so connections on any local address with that port are
        // listed; the caller narrows by peer.
        if (portOf(local) == localPort) {
            found.push_back({fd, hostOf(peer), portOf(peer)});
        }
    }
    return found;
}

bool dropConnection(const httplib::Request& req) {
    // Shutting the socket down (not closing it) leaves the descriptor to its owner, which then fails to
    // write the answer and closes it.
    for (const auto& connection : connectionsOnPort(req.local_port)) {
        // The peer's host and port pick out one connection among those on the port; the first
        // match is shut down.
        if (connection.peerPort == req.remote_port && connection.peerHost == req.remote_addr) {
            return ::shutdown(connection.fd, SHUT_RDWR) == 0;
        }
    }
    return false;
}

std::variant<PostBody, std::string> readPostBody(const httplib::Request& req) {
    const std::string contentType = requestContentType(req);
    const std::string type = mediaType(contentType);
    PostBody body;
    // The media type is compared lower-cased and without parameters, so
    // "Application/X-WWW-Form-Urlencoded; charset=UTF-8" still counts as a form.
    if (type == "application/x-www-form-urlencoded") {
        body.fields = parseUrlEncoded(req.body);
        return body;
    }
    if (type == "multipart/form-data") {
        const auto boundary = multipartBoundary(contentType);
        if (!boundary) {
            return std::string("the multipart content type has no usable boundary");
        }
        auto parsed = parseMultipart(req.body, *boundary);
        if (const auto* error = std::get_if<MultipartError>(&parsed)) {
            return "broken multipart body: " + error->message;
        }
        body.multipart = true;
        for (auto& part : std::get<std::vector<MultipartPart>>(parsed)) {
            // A part with a filename parameter, even an empty one, counts as a file; every other
            // part becomes an ordinary field, in body order.
            if (part.filename) {
                body.files.push_back(std::move(part));
            } else {
                body.fields.add(std::move(part.name), std::move(part.body));
            }
        }
        return body;
    }
    return "expected a form-encoded or multipart body, got \"" + contentType + "\"";
}

}  // namespace refserver
