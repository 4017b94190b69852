// The desktop entry point: starts the application in a phone-sized window rendered by the Qt front
// end. Without a display it renders offscreen, saves a picture of the first screen and exits.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "LumoraBuildPaths.h"
#include "Pictavo/AppDelegate.h"
#include "Pictavo/Class/Template/Base/LXMediaLibrary.h"
#include "Pictavo/Outside/StoreReviewPrompt.h"
#include "Platform/InstallLayout.h"
#include "Platform/Services.h"
#include "Platform/posix/DesktopOutsideServices.h"
#include "Platform/posix/LargeBufferRelease.h"
#include "Platform/posix/PosixPlatform.h"
#include "Platform/qt/QtLifecycle.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtMemoryWarning.h"
#include "Platform/qt/QtOutsideServices.h"
#include "Platform/qt/QtShareService.h"
#include "Platform/qt/QtUserNotifications.h"
#include "Platform/qt/QtWebViews.h"
#include "Platform/qt/QtWindowHost.h"
#include "app/CreationTour.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the first screen gets to settle before its picture is taken: at least kSettleMin after the
// window is shown, and kQuietFor without a change of the screen model (never beyond kSettleMax).
constexpr auto kSettleMin = std::chrono::milliseconds(1500);
constexpr auto kQuietFor = std::chrono::milliseconds(500);
constexpr auto kSettleMax = std::chrono::seconds(10);
// A launch that never shows a window has failed.
constexpr int kShowDeadlineMs = 30000;

// SIGTERM and SIGINT end the event loop as quitting does, so that everything the loop's end and the
// application object's destruction put away (web pages before their profile) goes in order.
std::atomic<int> quitSignalWriteEnd{-1};

extern "C" void onQuitSignal(int) {
    const int saved = errno;
    if (const int fd = quitSignalWriteEnd.load(); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

std::unique_ptr<QSocketNotifier> quitOnSignals() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    quitSignalWriteEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [fd = ends[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    return notifier;
}

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The read-only files: beside an installed program (<prefix>/share/lumora, see Platform/InstallLayout.h),
// otherwise the source tree this build was made from.
struct DataPaths {
    fs::path resources = LUMORA_RESOURCES_DIR;
    fs::path views = LUMORA_VIEWS_DIR;
    fs::path renderer = LUMORA_QT_QML_DIR;
};

DataPaths dataPaths() {
    DataPaths paths;
    if (const auto installed = platform::installedDataDir("lumora", "qml/Main.qml")) {
        paths = {*installed / "Resources", *installed / "Views", *installed / "qml"};
    }
    return paths;
}

struct Arguments {
    platform::posix::PlatformOptions platform;
    fs::path viewsDir;
    fs::path rendererDir;
    std::optional<fs::path> screenshot;
    std::optional<double> quitAfterSeconds;
    std::optional<fs::path> tourDir;
};

// Parses the command line; prints the problem and exits on a bad one (as QCommandLineParser does).
Arguments parseArguments(const QGuiApplication& app, bool headless) {
    const DataPaths data = dataPaths();
    QCommandLineParser parser;
    parser.setApplicationDescription("Lumora: turns your photos into AI pictures.");
    parser.addHelpOption();
    const QCommandLineOption dataDir("data-dir", "Application data (defaults, documents, caches).", "DIR");
    const QCommandLineOption keychainDir("keychain-dir", "Keychain items, kept apart from the data.", "DIR");
    const QCommandLineOption resourcesDir("resources-dir", "The read-only resources bundle.", "DIR",
                                          QString::fromStdString(data.resources.string()));
    const QCommandLineOption viewsDir("views-dir", "The application's QML views.", "DIR",
                                      QString::fromStdString(data.views.string()));
    const QCommandLineOption tracking(
        "tracking", "The answer to the tracking question: authorized or denied.", "ANSWER", "denied");
    const QCommandLineOption screenshot("screenshot", "Save a picture of the first screen to FILE and exit.",
                                        "FILE");
    const QCommandLineOption quitAfter("quit-after", "Quit after SECONDS.", "SECONDS");
    const QCommandLineOption tour(
        "tour",
        "Drive one creation of each kind against the configured server with photos "
        "from the Pictures folder, save a picture of every screen into DIR and exit "
        "(0 when all four pictures were saved).",
        "DIR");
    parser.addOptions({dataDir, keychainDir, resourcesDir, viewsDir, tracking, screenshot, quitAfter, tour});
    parser.process(app);

    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "lumora: %s\n", message.c_str());
        std::exit(2);
    };
    Arguments args;
    args.platform = platform::posix::defaultOptions(parser.value(resourcesDir).toStdString());
    if (parser.isSet(dataDir)) {
        args.platform.dataDir = fs::absolute(parser.value(dataDir).toStdString());
    }
    if (parser.isSet(keychainDir)) {
        args.platform.keychainDir = fs::absolute(parser.value(keychainDir).toStdString());
    }
    args.platform.resourcesDir = fs::absolute(args.platform.resourcesDir);
    const auto answer = parser.value(tracking);
    if (answer != "authorized" && answer != "denied") {
        fail("--tracking takes authorized or denied");
    }
    args.platform.trackingAnswer = answer.toStdString();
    args.viewsDir = fs::absolute(parser.value(viewsDir).toStdString());
    args.rendererDir = data.renderer;
    if (parser.isSet(tour)) {
        args.tourDir = fs::absolute(parser.value(tour).toStdString());
    } else if (parser.isSet(screenshot)) {
        args.screenshot = fs::absolute(parser.value(screenshot).toStdString());
    } else if (headless) {
        args.screenshot = args.platform.dataDir / "first-screen.png";
    }
    if (parser.isSet(quitAfter)) {
        bool ok = false;
        const double seconds = parser.value(quitAfter).toDouble(&ok);
        if (!ok || seconds < 0) {
            fail("--quit-after takes a number of seconds");
        }
        args.quitAfterSeconds = seconds;
    }
    return args;
}

// Waits for the first screen to settle, saves the window's picture to `file` and quits.
void takeScreenshotWhenSettled(QQuickWindow& window, const platform::qt::ScreenModelBridge& bridge,
                               const fs::path& file, bool headless) {
    const auto shownAt = Clock::now();
    auto* poll = new QTimer(&window);
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, &bridge, poll, shownAt, file, headless] {
        const auto now = Clock::now();
        const bool settled = now - shownAt >= kSettleMin && now - bridge.lastSnapshotTime() >= kQuietFor;
        if (!settled && now - shownAt < kSettleMax) {
            return;
        }
        poll->stop();
        const QImage image = window.grabWindow();
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (image.isNull() || !image.save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "lumora: could not save the screenshot to %s\n", file.c_str());
            QCoreApplication::exit(1);
            return;
        }
        if (headless) {
            std::printf("lumora: no display; rendered the first screen offscreen\n");
        }
        std::printf("screenshot: %s\n", file.c_str());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    poll->start();
}

}  // namespace

int main(int argc, char** argv) {
    platform::posix::releaseLargeBuffersWhenFreed();
    // What the process writes is its user's alone (files 0600, folders 0700), including what libraries
    // write under the data folder: the stores, the camera's shots, the web engine's files.
    ::umask(077);
    const bool headless = !hasDisplay();
    if (headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Web content needs its engine started (and contexts shared) before the application object.
    platform::qt::initializeWebEngine();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Lumora"));
    // The desktop entry (packaging/com.lumora.Lumora.desktop) that launchers match the window to.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.lumora.Lumora"));
    const auto quitSignals = quitOnSignals();
    const Arguments args = parseArguments(app, headless);

    auto mainQueue = std::make_shared<platform::qt::QtMainQueue>();
    auto platformOptions = args.platform;
    // The photo library writes into the same folder the photo picker reads.
    platformOptions.picturesFolder = [] { return pictavo::LXPicturesDirectory(); };
    auto services = platform::posix::makeServices(platformOptions, mainQueue);
    // Copies for a viewer go where the launch sweeps them (pictavo::LXSharedCopiesDirectory()).
    services.shareService =
        std::make_shared<platform::qt::QtShareService>(services.directories.caches / "Shared");
    services.urlOpener = std::make_shared<platform::qt::QtUrlOpener>(mainQueue);
    services.pasteboard = std::make_shared<platform::qt::QtPasteboard>();
    services.mailComposer = std::make_shared<platform::posix::DesktopMailComposer>(services.urlOpener);
    // The rating request shows a small rating dialog on the application's window.
    services.storeReview = std::make_shared<pictavo::StoreReviewPrompt>([] {
        const auto delegate = pictavo::AppDelegate::shareInstance();
        return delegate ? delegate->window() : nullptr;
    });
    services.webViews = std::make_shared<platform::qt::QtWebViewFactory>();
    auto host = std::make_shared<platform::qt::QtWindowHost>(platform::qt::RendererPaths{
        {args.viewsDir}, args.rendererDir, args.platform.resourcesDir / "Images"});
    // On a real display the window opens within the screen's free area; pictures and the tour keep
    // the phone's size.
    host->setFitsScreen(!headless && !args.screenshot && !args.tourDir);
    services.windowHost = host;
    // Desktop notifications (the freedesktop service on the session bus); a click brings the window.
    services.userNotifications = std::make_shared<platform::qt::QtUserNotifications>(
        QDBusConnection::sessionBus(), [weakHost = std::weak_ptr<platform::qt::QtWindowHost>(host)] {
            const auto shown = weakHost.lock();
            if (shown && shown->quickWindow()) {
                shown->quickWindow()->raise();
                shown->quickWindow()->requestActivate();
            }
        });
    platform::installServices(std::move(services));

    if (args.screenshot) {
        const fs::path file = *args.screenshot;
        host->setShownHandler([&host, file, headless](QQuickWindow& window) {
            takeScreenshotWhenSettled(window, *host->bridge(), file, headless);
        });
        QTimer::singleShot(kShowDeadlineMs, &app, [&host] {
            if (!host->quickWindow()) {
                std::fprintf(stderr, "lumora: the application showed no window\n");
                QCoreApplication::exit(1);
            }
        });
    }
    std::unique_ptr<CreationTour> tour;
    if (args.tourDir) {
        tour = std::make_unique<CreationTour>(*host, *args.tourDir);
        host->setShownHandler([&tour](QQuickWindow&) { tour->start(); });
    }
    if (args.quitAfterSeconds) {
        QTimer::singleShot(static_cast<int>(*args.quitAfterSeconds * 1000), &app, &QCoreApplication::quit);
    }

    auto delegate = pictavo::AppDelegate::create();
    platform::qt::QtLifecycle lifecycle(app, platform::services().notificationCenter,
                                        {[delegate] { delegate->applicationDidBecomeActive(); },
                                         [delegate] { delegate->applicationWillResignActive(); },
                                         {},
                                         {}});
    // SIGUSR1 stands in for the phone's low-memory warning (`kill -USR1 <pid>`).
    platform::qt::QtMemoryWarning memoryWarning(platform::services().notificationCenter);
    delegate->didFinishLaunchingWithOptions(nlohmann::json::object());
    // The phone activates the application once its launch is done.
    lifecycle.becomeActive();

    const int status = QGuiApplication::exec();
    // The QML engine goes before the QGuiApplication does.
    host->close();
    return status;
}
