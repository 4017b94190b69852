#include <gtest/gtest.h>

#include "Platform/UrlLoading.h"

namespace {

using namespace platform;

TEST(PercentEncode, UnreservedPassAndEveryOtherByteIsEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"&=+/?#%", "%26%3D%2B%2F%3F%23%25"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(percentEncode(text), encoded) << text;
    }
}

TEST(FormEncode, JoinsPairsInTheGivenOrder) {
    EXPECT_EQ(formEncode({{"b", "2"}, {"a", "1 & 2"}, {"empty", ""}, {"k=y", "v"}}),
              "b=2&a=1%20%26%202&empty=&k%3Dy=v");
    EXPECT_EQ(formEncode({}), "");
}

TEST(ParseUrl, SplitsAbsoluteAddresses) {
    struct Case {
        std::string url;
        UrlParts parts;
    };
    const std::vector<Case> cases = {
        {"http://example.com", {"http", "example.com", 0, "", ""}},
        {"https://example.com:8443/a/b?x=1&y=2#frag", {"https", "example.com", 8443, "/a/b", "x=1&y=2"}},
        {"http://user:secret@host/p", {"http", "host", 0, "/p", ""}},
        {"http://[::1]:8080/p?q", {"http", "[::1]", 8080, "/p", "q"}},
        {"HTTP://Host?only=query", {"HTTP", "Host", 0, "", "only=query"}},
        {"http://h:65535/", {"http", "h", 65535, "/", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = parseUrl(c.url);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->scheme, c.parts.scheme);
        EXPECT_EQ(parts->host, c.parts.host);
        EXPECT_EQ(parts->port, c.parts.port);
        EXPECT_EQ(parts->path, c.parts.path);
        EXPECT_EQ(parts->query, c.parts.query);
    }
}

TEST(ParseUrl, RefusesWhatIsNotAnAbsoluteAddress) {
    for (const std::string url :
         {"", "example.com/path", "/relative", "://host", "http://", "http:///path", "http://:80/",
          "http://user@/p", "http://host:/", "http://host:99999/", "http://host:65536/", "http://host:8a/",
          "1http://host/", "ht tp://host/", "http://bad host/", "http://tab\thost/"}) {
        EXPECT_FALSE(parseUrl(url)) << url;
    }
}

TEST(HttpHeaders, NamesCompareWithoutCaseAndSetReplacesEveryField) {
    HttpHeaders headers;
    headers.add("Set-Cookie", "a=1");
    headers.add("set-cookie", "b=2");
    headers.add("Content-Type", " Application/JSON ; charset=utf-8");
    EXPECT_EQ(headers.value("SET-COOKIE"), "a=1");
    EXPECT_FALSE(headers.value("Missing"));
    headers.set("SET-COOKIE", "c=3");
    EXPECT_EQ(headers.fields().size(), 2u);
    EXPECT_EQ(headers.value("set-cookie"), "c=3");

    UrlResponse response;
    response.headers = headers;
    EXPECT_EQ(response.mimeType(), "application/json");
    EXPECT_EQ(UrlResponse{}.mimeType(), "");
}

}  // namespace
