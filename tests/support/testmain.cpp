// Every test executable runs with a QApplication (offscreen) so widgets and events work.
#include "platform/widgetdialogs.h"

#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Dialogs::InstallWidgets();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
