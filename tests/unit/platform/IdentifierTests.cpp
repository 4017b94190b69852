#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "Platform/Device.h"
#include "Platform/posix/PosixDevice.h"
#include "Platform/testing/TestPlatform.h"

namespace {

namespace fs = std::filesystem;

// Runs `make` in a child process (a second install started from the same state) and returns its
// text, or nullopt when the child failed.
template <class Make>
std::optional<std::string> inChildProcess(Make make) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const std::string text = make();
        const bool ok = ::write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[128];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

bool isVersion4Uuid(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (dash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    // Version nibble 4; variant bits 10xx.
    return text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'A' || text[19] == 'B');
}

TEST(Identifiers, RandomUuidsAreVersion4AndDoNotRepeat) {
    std::set<std::string> seen;
    constexpr int kDraws = 20000;
    for (int i = 0; i < kDraws; ++i) {
        const auto uuid = platform::randomUuid();
        ASSERT_TRUE(isVersion4Uuid(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kDraws));
}

// Two installs that start from the same process state (a forked launcher, a restored snapshot) must
// not draw the same identifiers: each draw comes from the operating system, not from a generator
// state a copy of the process shares.
TEST(Identifiers, InstallsStartedFromOneProcessStateGetDistinctVendorIdentifiers) {
    platform::testing::TestPlatform p;
    (void)platform::randomUuid();  // whatever the generator keeps is set up before the copy
    auto vendorIdentifierOfInstall = [&](const std::string& name) {
        platform::posix::DeviceOptions options;
        options.appDataDir = p.root / name;
        fs::create_directories(options.appDataDir);
        return platform::posix::PosixDevice(options).vendorIdentifier().value_or("");
    };
    const auto other = inChildProcess([&] { return vendorIdentifierOfInstall("second-install"); });
    const auto mine = vendorIdentifierOfInstall("first-install");
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(isVersion4Uuid(mine)) << mine;
    EXPECT_TRUE(isVersion4Uuid(*other)) << *other;
    EXPECT_NE(mine, *other);
    // Kept for the install.
    EXPECT_EQ(vendorIdentifierOfInstall("first-install"), mine);
}

}  // namespace
