/*
 * Collects name–value text pairs in arrival order, allowing repeated names, from query parameters
 * or a form-encoded body. Every lookup scans the list linearly. get returns the first match, and
 * toJson folds repeated names into arrays.
 */
#include "Forms.h"

namespace refserver {

void Fields::add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> Fields::get(std::string_view name) const {
    for (const auto& [key, value] : entries_) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::size_t Fields::count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& entry : entries_) {
        n += entry.first == name ? 1 : 0;
    }
    return n;
}

std::vector<std::string> Fields::all(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : entries_) {
        if (key == name) {
            values.push_back(value);
        }
    }
    return values;
}

// Example: "a=1&b=2&a=3" gives {"a":["1","3"],"b":"2"}. A name becomes an array only at its second
// value.
nlohmann::json Fields::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : entries_) {
        if (!object.contains(key)) {
            object[key] = value;
        } else if (object[key].is_array()) {
            object[key].push_back(value);
        } else {
            object[key] = nlohmann::json::array({object[key], value});
        }
    }
    return object;
}

Fields parseUrlEncoded(const std::string& text) {
    // Split here rather than through the library's map so that the order of the fields is kept.
    Fields fields;
    std::size_t start = 0;
    // The <= lets the text after the last "&" be read. Empty pairs, as in "a=1&&b", are skipped,
    // and "b" without "=" gets an empty value. Empty text makes a single empty pass.
    while (start <= text.size()) {
        // find returns npos when no "&" remains, and min turns that into the end of the text.
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            const std::string name = httplib::detail::decode_url(pair.substr(0, equals), true);
            const std::string value = equals == std::string::npos
                                          ? std::string()
                                          : httplib::detail::decode_url(pair.substr(equals + 1), true);
            // A pair whose decoded name is empty, such as "=x", is dropped.
            if (!name.empty()) {
                fields.add(name, value);
            }
        }
        start = end + 1;
    }
    return fields;
}

Fields queryFields(const httplib::Request& request) {
    Fields fields;
    // Values keep the order that request.params holds them in.
    for (const auto& [name, value] : request.params) {
        fields.add(name, value);
    }
    return fields;
}

}  // namespace refserver
