/*
 * Parses client JSON in two passes. A SAX pass first counts nesting without building anything, and
 * the real parse runs only once the depth is known to be within bounds. Stored JSON and
 * serialisation use the library's non-throwing modes.
 */
#include "Json.h"

namespace refserver {

using nlohmann::json;

namespace {

// A first pass that only measures nesting, so that no deep value is ever built (freeing or writing
// one recurses once per level).
class DepthCheck final : public nlohmann::json_sax<json> {
  public:
    explicit DepthCheck(std::size_t maxDepth) : maxDepth_(maxDepth) {}
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Depth counts open objects and arrays together. Returning false stops the SAX parse, so with
    // maxDepth 2 the text [[[1]]] is refused at its third "[".
    bool start_object(std::size_t) override { return ++depth_ <= maxDepth_; }
    bool key(string_t&) override { return true; }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override { return ++depth_ <= maxDepth_; }
    bool end_array() override {
        --depth_;
        return true;
    }
    // A syntax error also ends the first pass with false, so parseJson gives nothing before any
    // value is built.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    std::size_t maxDepth_;
    std::size_t depth_ = 0;
};

}  // namespace

std::optional<json> parseJson(std::string_view text, std::size_t maxDepth) {
    DepthCheck check(maxDepth);
    if (!json::sax_parse(text.begin(), text.end(), &check, json::input_format_t::json, false)) {
        return std::nullopt;
    }
    // With allow_exceptions false, a parse error yields a discarded value instead of throwing.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

json parseStored(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    return value.is_discarded() ? json() : value;
}

std::string dumpJson(const json& value) {
    // Compact output with no indentation; invalid UTF-8 in strings is replaced with U+FFFD rather
    // than throwing.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace refserver
