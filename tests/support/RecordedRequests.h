#pragma once

// Reading the requests the scripted loader recorded as a server would: the fields of the query and
// of a form-encoded body.

#include <httplib.h>

#include <string>

#include "Platform/UrlLoading.h"

namespace pictavo::testing {

// The fields of the request's query, then those of its body when it is form-encoded.
inline httplib::Params requestFields(const platform::UrlRequest& request) {
    httplib::Params fields;
    if (const auto parts = platform::parseUrl(request.url); parts && !parts->query.empty()) {
        httplib::detail::parse_query_text(parts->query, fields);
    }
    const auto type = request.headers.value("Content-Type");
    if (type && type->rfind("application/x-www-form-urlencoded", 0) == 0 && !request.body.empty()) {
        httplib::detail::parse_query_text(request.body, fields);
    }
    return fields;
}

}  // namespace pictavo::testing
