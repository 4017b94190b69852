#pragma once

// Writes a multipart/form-data body. Peers differ in how they spell it, and both spellings are
// valid: the part headers with or without spaces ("Content-Disposition: form-data; name=\"a\"" or
// "Content-Disposition:form-data;name=\"a\""), and the closing delimiter with or without a final
// line break. Names and file names are quoted; a quote or line break in them is percent-encoded so it
// cannot end the header.

#include <string>

namespace platform {

struct MultipartStyle {
    bool spaced = true;
    bool closingLineBreak = true;
};

class MultipartWriter {
  public:
    explicit MultipartWriter(std::string boundary, MultipartStyle style = {});

    void addField(const std::string& name, const std::string& value);
    // An empty `mimeType` writes no Content-Type header for the part.
    void addFile(const std::string& name, const std::string& fileName, const std::string& mimeType,
                 const std::string& data);

    // The request's Content-Type header value.
    std::string contentType() const;
    // The body, closed. The writer is empty afterwards.
    std::string finish();

  private:
    void addPart(const std::string& name, const std::string* fileName, const std::string& mimeType,
                 const std::string& data);

    std::string boundary_;
    MultipartStyle style_;
    std::string body_;
};

}  // namespace platform
