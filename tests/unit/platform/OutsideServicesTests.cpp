/*
 * Tests the helpers that hand work to outside programs: how mailtoUrl encodes a draft, which
 * addresses isExternallyOpenable lets through, and how DesktopMailComposer combines a mail-handler
 * lookup with a URL opener. The composer runs against FakeUrlOpener, whose opened list and
 * succeeds flag let the test see every open and make one fail.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/MailComposer.h"
#include "Platform/UrlOpener.h"
#include "Platform/posix/DesktopOutsideServices.h"
#include "Platform/testing/FakeOutsideServices.h"

namespace {

using platform::MailComposeResult;
using platform::MailDraft;

TEST(MailtoUrl, EncodesEveryPartSoNoFieldEndsEarly) {
    struct Case {
        MailDraft draft;
        std::string url;
    };
    // Recipients are joined with commas and encoded like the rest, so '+' becomes %2B and a '?'
    // inside an address stays in the path; every line-break style becomes %0D%0A, text is encoded
    // as UTF-8 bytes, and an empty subject or body is left out.
    const std::vector<Case> cases{
        {{{"support@example.com"}, "", ""}, "mailto:support@example.com"},
        {{{"a@example.com", "b+tag@example.com"}, "Hi", ""},
         "mailto:a@example.com,b%2Btag@example.com?subject=Hi"},
        {{{"help@example.com"}, "Q&A? 100% sure", "a=b&c=d#top"},
         "mailto:help@example.com?subject=Q%26A%3F%20100%25%20sure&body=a%3Db%26c%3Dd%23top"},
        {{{"x@example.com"}, "", "line one\nline two\r\nthree\rfour"},
         "mailto:x@example.com?body=line%20one%0D%0Aline%20two%0D%0Athree%0D%0Afour"},
        {{{"x@example.com"}, "Grüße, 你好", "Ça va?"},
         "mailto:x@example.com?subject=Gr%C3%BC%C3%9Fe%2C%20%E4%BD%A0%E5%A5%BD&body=%C3%87a%20va%3F"},
        {{{"evil@example.com?cc=other@example.com"}, "", ""},
         "mailto:evil@example.com%3Fcc%3Dother@example.com"},
        {{{}, "No recipient", ""}, "mailto:?subject=No%20recipient"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::mailtoUrl(c.draft), c.url);
    }
}

TEST(UrlOpener, OnlyWebAndMailAddressesLeaveTheApplication) {
    // The scheme is matched without regard to case.
    for (const char* url : {"https://example.com/privacy", "http://127.0.0.1:8080/a?b=c",
                            "HTTPS://EXAMPLE.COM", "mailto:help@example.com?subject=Hi"}) {
        EXPECT_TRUE(platform::isExternallyOpenable(url)) << url;
    }
    // An allowed scheme is not enough: the address also needs its slashes, no spaces or line
    // breaks, and more than a bare scheme name.
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "https:example.com",
          "myapp://open", "https://exa mple.com", "https://example.com/\n", "", "mailto"}) {
        EXPECT_FALSE(platform::isExternallyOpenable(url)) << url;
    }
}

// The desktop composer hands the draft to the user's mail program through the address opener; with
// no mail program set it cannot send.
TEST(DesktopMailComposer, UsesTheMailHandlerWhenOneIsSet) {
    auto opener = std::make_shared<platform::testing::FakeUrlOpener>();
    int queries = 0;
    // A lookup that gives only whitespace counts as no mail handler.
    platform::posix::DesktopMailComposer none(opener, [&] {
        ++queries;
        return std::string(" \n");
    });
    EXPECT_FALSE(none.canSendMail());
    EXPECT_FALSE(none.canSendMail());
    EXPECT_EQ(queries, 1) << "the handler is looked up once";
    std::optional<MailComposeResult> outcome;
    // With no handler, compose reports failed through its callback and never reaches the opener.
    none.compose({{"a@example.com"}, "s", "b"}, [&](MailComposeResult r) { outcome = r; });
    EXPECT_EQ(outcome, MailComposeResult::failed);
    EXPECT_TRUE(opener->opened.empty());

    platform::posix::DesktopMailComposer composer(opener,
                                                  [] { return std::string("thunderbird.desktop\n"); });
    ASSERT_TRUE(composer.canSendMail());
    composer.compose({{"a@example.com"}, "Feedback", "Hello there"},
                     [&](MailComposeResult r) { outcome = r; });
    EXPECT_EQ(outcome, MailComposeResult::sent);
    EXPECT_EQ(opener->opened,
              std::vector<std::string>{"mailto:a@example.com?subject=Feedback&body=Hello%20there"});

    // When the opener reports failure, compose passes failed on to the callback.
    opener->succeeds = false;
    composer.compose({{"a@example.com"}, "", ""}, [&](MailComposeResult r) { outcome = r; });
    EXPECT_EQ(outcome, MailComposeResult::failed);
    EXPECT_STREQ(platform::mailComposeResultName(*outcome), "failed");
}

}  // namespace
