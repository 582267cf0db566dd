// The kora program: one window, one thread, driven by events and timers.

#include "csvconvert/commands.h"
#include "externaldata/extdatawindows.h"
#include "graph/graphformnew.h"
#include "mainwindow/mainform.h"
#include "mqtt/mqttdialog.h"
#include "mqtt/publishfile.h"
#include "opc/opcinstall.h"
#include "parameters/calibrateform.h"
#include "parameters/parameterstable.h"
#include "parameters/properties.h"
#include "platform/textrecords.h"
#include "platform/widgetdialogs.h"
#include "printing/frmprintgraph.h"
#include "summary/summarywindows.h"
#include "survey/install.h"
#include "survey/reportform.h"
#include "well3d/frm3dwell.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalFd[2] = {-1, -1};

void onTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFd[0], &c, 1);
}

// From the first line on, an end request waits in the socket until the window can act on it,
// so a request during start-up is not a kill.
bool catchTermination()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    // kora --publish DATAFILE [--broker HOST:PORT] [--topic PREFIX]: no window.
    if (argc >= 3 && std::strcmp(argv[1], "--publish") == 0) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("KORA"));
        QString broker, topic;
        for (int i = 3; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "--broker") == 0)
                broker = QString::fromLocal8Bit(argv[i + 1]);
            else if (std::strcmp(argv[i], "--topic") == 0)
                topic = QString::fromLocal8Bit(argv[i + 1]);
        }
        return Mqtt::PublishFile(QString::fromLocal8Bit(argv[2]), broker, topic);
    }
    const bool catching = catchTermination();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KORA"));
    Dialogs::InstallWidgets();
    // Copies of UTF-16 files that a program killed while converting left in the temporary folder.
    TextRecords::RemoveLeftoverCopies();

    MainForm form;
    GraphFormNew::InstallHooks();
    ParametersTable::InstallCommand(form);
    Properties::InstallHooks();
    frmPrintGraph::InstallHooks();
    CalibrateForm::Install(form);
    Survey::Install(form);
    OpcClient::Install(form);
    SummaryWindows::Install(form);
    ExternalData::InstallCommands(form);
    CsvConvert::InstallCommands(form);
    ReportForm::InstallCommand(form);
    frm3DWell::InstallCommand(form);
    Mqtt::Install(form);
    // A shutdown of the computer closes the window as the user would, so settings are saved. The
    // request is seen by the first event loop that runs: a start-up box's or the program's own.
    if (catching) {
        auto *notifier = new QSocketNotifier(g_signalFd[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
            char c;
            [[maybe_unused]] const auto n = ::read(g_signalFd[1], &c, 1);
            form.SystemShutdown();
        });
    }
    if (!form.MDIForm_Load())
        return form.ShutdownRequested() ? 0 : 1; // 1: the user ended the program at a start-up error
    form.show();
    // For whoever started the program: the window is up and a shutdown request is handled.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // The start-up question comes once the window shows and the event loop runs.
    QTimer::singleShot(0, &form, [&form] {
        if (!form.StartReading() && !form.ShutdownRequested())
            QCoreApplication::exit(1);
    });
    return app.exec();
}
