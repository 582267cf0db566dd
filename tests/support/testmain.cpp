// Every test executable runs with a QApplication (offscreen) so widgets and events work.
#include "platform/widgetdialogs.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Each test process makes its temporary folders in a folder of its own. In the shared one,
    // tests running at the same time make and remove theirs, and a view of a folder and its
    // neighbours (the file dialog's folder list, kept by row) could show another test's folder.
    // A short name: windows under test show paths in it in boxes of their width.
    QTemporaryDir own(QDir::tempPath() + QStringLiteral("/XXXXXX"));
    if (!own.isValid()) {
        std::fprintf(stderr, "no temporary folder of its own: %s\n", qPrintable(own.errorString()));
        return 1;
    }
    qputenv("TMPDIR", QFile::encodeName(own.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Dialogs::InstallWidgets();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
