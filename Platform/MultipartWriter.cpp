/*
 * Appends each part to one body string as it is added: delimiter, Content-Disposition, optional
 * Content-Type, a blank line and the data. finish() then adds the closing delimiter and hands back
 * the body.
 */
#include "Platform/MultipartWriter.h"

#include <utility>

namespace platform {

namespace {

// A value inside a quoted header parameter.
std::string quotedParameter(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Only '"', CR and LF are replaced; every other byte passes unchanged, a backslash included.
    for (char c : text) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace

MultipartWriter::MultipartWriter(std::string boundary, MultipartStyle style)
    : boundary_(std::move(boundary)), style_(style) {}

void MultipartWriter::addField(const std::string& name, const std::string& value) {
    addPart(name, nullptr, "", value);
}

void MultipartWriter::addFile(const std::string& name, const std::string& fileName,
                              const std::string& mimeType, const std::string& data) {
    addPart(name, &fileName, mimeType, data);
}

void MultipartWriter::addPart(const std::string& name, const std::string* fileName,
                              const std::string& mimeType, const std::string& data) {
    const char* separator = style_.spaced ? "; " : ";";
    // The extra 96 bytes leave room for the fixed header text around the part.
    body_.reserve(body_.size() + data.size() + boundary_.size() + name.size() + 96);
    body_ += "--" + boundary_ + "\r\n";
    body_ += style_.spaced ? "Content-Disposition: form-data" : "Content-Disposition:form-data";
    body_ += separator;
    body_ += "name=\"" + quotedParameter(name) + "\"";
    // A field passes no file name, and an empty file name is dropped too, so neither writes a
    // filename parameter.
    if (fileName && !fileName->empty()) {
        body_ += separator;
        body_ += "filename=\"" + quotedParameter(*fileName) + "\"";
    }
    body_ += "\r\n";
    if (!mimeType.empty()) {
        body_ += (style_.spaced ? "Content-Type: " : "Content-Type:") + mimeType + "\r\n";
    }
    // The blank line ends the part headers: spaced style writes "Content-Disposition: form-data;
    // name=\"a\"" before it, unspaced style "Content-Disposition:form-data;name=\"a\"".
    body_ += "\r\n";
    body_ += data;
    body_ += "\r\n";
}

std::string MultipartWriter::contentType() const {
    return std::string("multipart/form-data") + (style_.spaced ? "; " : ";") + "boundary=" + boundary_;
}

std::string MultipartWriter::finish() {
    body_ += "--" + boundary_ + "--";
    if (style_.closingLineBreak) {
        body_ += "\r\n";
    }
    // Leaves body_ empty, so the same writer, boundary and style can start a new body.
    return std::exchange(body_, {});
}

}  // namespace platform
