/*
 * Checks MultipartWriter's output byte for byte under two MultipartStyle settings. It also checks
 * that quotes and line breaks in names are percent-encoded, so a name can't end its header line,
 * and that an empty file name yields a plain field.
 */
#include <gtest/gtest.h>

#include "Platform/MultipartWriter.h"

namespace {

using platform::MultipartStyle;
using platform::MultipartWriter;

TEST(MultipartWriter, WritesBothSpellingsByteForByte) {
    struct Case {
        MultipartStyle style;
        std::string contentType;
        std::string body;
    };
    // The first style puts a space after each colon and semicolon and ends with CRLF after
    // "--B--". The second writes neither.
    const Case cases[] = {
        {MultipartStyle{true, true}, "multipart/form-data; boundary=B",
         "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
         "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"p.jpg\"\r\nContent-Type: "
         "image/jpeg\r\n\r\n"
         "\xFF\xD8\r\n--B--\r\n"},
        {MultipartStyle{false, false}, "multipart/form-data;boundary=B",
         "--B\r\nContent-Disposition:form-data;name=\"a\"\r\n\r\n1\r\n"
         "--B\r\nContent-Disposition:form-data;name=\"f\";filename=\"p.jpg\"\r\nContent-Type:image/"
         "jpeg\r\n\r\n"
         "\xFF\xD8\r\n--B--"},
    };
    for (const auto& c : cases) {
        MultipartWriter writer("B", c.style);
        writer.addField("a", "1");
        writer.addFile("f", "p.jpg", "image/jpeg", "\xFF\xD8");
        EXPECT_EQ(writer.contentType(), c.contentType);
        EXPECT_EQ(writer.finish(), c.body);
    }
}

TEST(MultipartWriter, ANameCannotEndItsHeader) {
    MultipartWriter writer("B");
    // The quote becomes %22, CR becomes %0D and LF becomes %0A, so "Injected: 1" stays inside the
    // quoted name.
    writer.addFile("x\"\r\nInjected: 1", "a\nb\".jpg", "", "data");
    const auto body = writer.finish();
    EXPECT_NE(body.find("name=\"x%22%0D%0AInjected: 1\"; filename=\"a%0Ab%22.jpg\"\r\n\r\ndata\r\n"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("\r\nInjected"), std::string::npos);
}

TEST(MultipartWriter, AnEmptyFileNameWritesAPlainField) {
    MultipartWriter writer("B");
    // With an empty file name and content type, neither a filename parameter nor a Content-Type
    // line is written.
    writer.addFile("a", "", "", "v");
    EXPECT_EQ(writer.finish(), "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--B--\r\n");
}

}  // namespace
