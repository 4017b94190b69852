// The front-end tests run under one QGuiApplication with a message handler that records every
// warning: a test that leaves one behind fails.

#include <QGuiApplication>

#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "Platform/qt/QtWebViews.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt WebEngine 6.4's own QML module says this of three of its value types when it is first imported;
// the message is about the module's registration, not about a view.
bool isWebEngineRegistrationNotice(const QString& message) {
    return message.startsWith(QLatin1String("QWebEngine")) &&
           message.endsWith(QLatin1String("is neither a QObject, nor default- and copy-constructible. You "
                                          "should not use it as a QML type."));
}

// Offscreen there is no OpenGL: the web engine says so once, when its first page starts, and draws
// in software.
bool isWebEngineSoftwareNotice(const QString& message) {
    return message.trimmed() == QLatin1String("No suitable graphics backend found");
}

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) &&
        !isWebEngineRegistrationNotice(message) && !isWebEngineSoftwareNotice(message)) {
        frontend_testing::recordedWarnings().push_back(message);
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    previousHandler = qInstallMessageHandler(recordMessage);
    platform::qt::initializeWebEngine();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
