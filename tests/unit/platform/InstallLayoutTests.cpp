// Where an installed program finds its data: <program's folder>/../share/<name> when it holds the marker
// file, nothing otherwise (a build tree, an unrelated share folder).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/InstallLayout.h"

namespace {

namespace fs = std::filesystem;

TEST(InstallLayout, FindsTheShareFolderBesideAnInstalledProgramOnly) {
    const fs::path prefix =
        fs::temp_directory_path() / ("lumora-install-layout-" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/lumora/qml");

    // A share folder without the marker is not an installation.
    EXPECT_EQ(platform::installedDataDir("lumora", "qml/Main.qml", prefix / "bin"), std::nullopt);
    std::ofstream(prefix / "share/lumora/qml/Main.qml") << "import QtQuick\n";
    EXPECT_EQ(platform::installedDataDir("lumora", "qml/Main.qml", prefix / "bin"),
              fs::canonical(prefix / "share/lumora"));
    // Another program's name, or a program elsewhere, finds nothing.
    EXPECT_EQ(platform::installedDataDir("lumora-server", "catalogue.json", prefix / "bin"), std::nullopt);
    EXPECT_EQ(platform::installedDataDir("lumora", "qml/Main.qml", prefix / "share/lumora"), std::nullopt);
    EXPECT_EQ(platform::installedDataDir("lumora", "qml/Main.qml", fs::path()), std::nullopt);
    // This test program runs from its build tree: no installation beside it.
    EXPECT_FALSE(platform::executableDir().empty());
    EXPECT_EQ(platform::installedDataDir("lumora", "qml/Main.qml"), std::nullopt);
    fs::remove_all(prefix);
}

}  // namespace
