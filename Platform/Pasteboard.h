#pragma once

// The general pasteboard's text (a copied invitation code, a copied address). Main queue only.

#include <optional>
#include <string>

namespace platform {

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    // The text on the pasteboard; nullopt when it holds no text.
    virtual std::optional<std::string> string() const = 0;
    // Replaces the pasteboard's contents with `text`.
    virtual void setString(const std::string& text) = 0;
};

}  // namespace platform
