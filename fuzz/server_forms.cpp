// The reference server's query and form reading: a form-encoded body through the same reader every
// endpoint uses (readPostBody), and query parameters as the HTTP library hands them over.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <httplib.h>

#include "Forms.h"
#include "HttpUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const refserver::Fields fields = refserver::parseUrlEncoded(text);
    (void)fields.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The handlers ask for the few names they read (asking for every name of the input instead would
    // make this target quadratic in the number of fields, which no handler is).
    for (const char* name :
         {"device", "processId", "cursor", "count", "event", "eventData", "batchLog", "lang"}) {
        (void)fields.get(name);
        (void)fields.all(name);
        (void)fields.count(name);
    }

    httplib::Request form;
    form.set_header(refserver::kOriginalContentType, "application/x-www-form-urlencoded; charset=utf-8");
    form.body = text;
    (void)refserver::readPostBody(form);

    // A query string as the HTTP library splits it into parameters.
    httplib::Request query;
    httplib::detail::parse_query_text(text, query.params);
    (void)refserver::queryFields(query).toJson().dump(-1, ' ', false,
                                                      nlohmann::json::error_handler_t::replace);
    return 0;
}
