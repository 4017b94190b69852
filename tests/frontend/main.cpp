// The front-end tests run under one QGuiApplication with a message handler that records every
// warning: a test that leaves one behind fails.

#include <QGuiApplication>

#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "Platform/qt/QtWebViews.h"

namespace {

QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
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
