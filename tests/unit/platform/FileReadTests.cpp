#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Platform/FileRead.h"
#include "Platform/testing/TestPlatform.h"

namespace {

namespace fs = std::filesystem;
using Failure = platform::RegularFileRead::Failure;

// Nothing is read from what is refused: a FIFO without a writer and /dev/zero return at once.
TEST(ReadRegularFile, RefusesWhatIsNotAPlainFileOrIsOverTheLimit) {
    platform::testing::TestPlatform p;
    const auto fifo = p.root / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto small = p.root / "small.jpg";
    { std::ofstream(small, std::ios::binary) << "0123456789"; }
    const auto sparse = p.root / "sparse.jpg";
    { std::ofstream(sparse) << "x"; }
    fs::resize_file(sparse, 4ull << 30);  // 4 GiB that take no disk space

    struct Case {
        fs::path path;
        std::uint64_t limit;
        Failure failure;
    };
    for (const auto& c : std::vector<Case>{
             {small, 10, Failure::none},
             {small, 9, Failure::tooLarge},
             {sparse, 64ull << 20, Failure::tooLarge},
             {fifo, 1 << 20, Failure::notRegularFile},
             {"/dev/zero", 1 << 20, Failure::notRegularFile},
             {p.root, 1 << 20, Failure::notRegularFile},
             {p.root / "missing.jpg", 1 << 20, Failure::unreadable},
         }) {
        const auto read = platform::readRegularFile(c.path, c.limit);
        EXPECT_EQ(read.failure, c.failure) << c.path;
        EXPECT_EQ(read.ok(), c.failure == Failure::none) << c.path;
    }
    EXPECT_EQ(platform::readRegularFile(small, 10).bytes, "0123456789");
    EXPECT_EQ(platform::readRegularFile(p.root / "missing.jpg", 1).error,
              std::errc::no_such_file_or_directory);
}

}  // namespace
