#pragma once

// Named text fields read from a query string, a form-encoded body or the plain parts of a multipart body.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace refserver {

class Fields {
  public:
    void add(std::string name, std::string value);
    // The first value of the field.
    std::optional<std::string> get(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    std::vector<std::string> all(std::string_view name) const;
    bool has(std::string_view name) const { return count(name) > 0; }
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    // Name to value; a repeated name maps to the list of its values.
    nlohmann::json toJson() const;

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Splits an application/x-www-form-urlencoded text ("+" is a space).
Fields parseUrlEncoded(const std::string& text);
Fields queryFields(const httplib::Request& request);

}  // namespace refserver
