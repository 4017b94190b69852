#pragma once

// Answer helpers shared by every endpoint, and the few request facts the handlers need.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Forms.h"
#include "Multipart.h"

namespace refserver {

// Request bodies reach the handlers unparsed (the HTTP library refuses form bodies over 8 KiB and
// multipart bodies whose closing delimiter has no CRLF after it, both of which clients send). The
// request's own Content-Type is kept under this header while the library reads the body.
inline constexpr const char* kOriginalContentType = "X-Refserver-Original-Content-Type";

void sendJson(httplib::Response& res, int status, const nlohmann::json& body);
// 200 with the envelope {"code": 0, "message": "success", "data": data}.
void sendData(httplib::Response& res, const nlohmann::json& data);
// `status` with {"code": status, "message": message}.
void sendError(httplib::Response& res, int status, const std::string& message);

std::string requestContentType(const httplib::Request& req);
// "http://" and the request's Host (or the address it arrived on when the Host is missing or unusable).
std::string baseUrl(const httplib::Request& req);
bool isLoopbackAddress(std::string_view address);
// Closes the request's connection without an answer. False when the connection cannot be found.
bool dropConnection(const httplib::Request& req);

struct ServedConnection {
    int fd = -1;
    std::string peerHost;
    int peerPort = -1;
};
// The process's connected sockets whose local port is `localPort`. The HTTP library owns its sockets and
// offers no handle to them, so they are found among the process's descriptors by their addresses.
std::vector<ServedConnection> connectionsOnPort(int localPort);

struct PostBody {
    Fields fields;                     // form fields, and multipart parts without a file name
    std::vector<MultipartPart> files;  // multipart parts with a file name
    bool multipart = false;
};

// Reads a form-encoded or multipart body; an error message for anything else or a broken body.
std::variant<PostBody, std::string> readPostBody(const httplib::Request& req);

}  // namespace refserver
