// The main window recording from an instrument with nobody at the keyboard, for the test that
// kills a recording program: it loads, connects, switches recording on and starts, as the
// operator would; every question is answered Yes (or OK), every form accepted. Arguments: the
// data file to create, the sampling interval in seconds, then any of: "readings" to print
// "taken <P1>" for every reading taken, before it is recorded; "links" to print the status bar's
// word on the links as "links: <text>" and "tip: <tool tip>" (its lines joined by " / ") each
// time it changes; "requested" to ask the instrument for each value ("sent when requested", P1
// with "A1?" and P2 with "A2?", replies ended by LF) in place of reading its formatted lines;
// "waiting" to print the status bar's word on the readings waiting for the data file as
// "waiting: <text>" each time it changes;
// "button" to start acquiring without recording, and to switch recording on
// with the toolbar's recording switch (which pauses, chooses the file and resumes) when a line
// "record" comes on the input. Prints "recording" once rows can come (with "button": "acquiring"
// once readings are taken, then "recording" after the switch), then runs until it is killed.
// Every box it is shown goes to the error stream as "box: <text>".
// Lines on its input are commands: "checkpoint" copies the recording file's write-ahead log into
// the file as recording does once a minute, then prints "checkpoint whole" or "checkpoint not
// whole"; "stop" runs Stop and prints "stopped"; "unmount <folder>" detaches the file system
// mounted there (umount -l, as when a USB disk is pulled out) and prints "unmounted <status>";
// "busy <ms>" holds the window's thread that long, as a print or an export does, then prints
// "idle"; "fill <file>" writes the file until its disk is full and prints "filled"; "end" ends the
// program as a signal to end does (SIGTERM, the session's end), exit status 0;
// "end inside" ends the program at once, as when its display goes, and reaches it again from
// inside that closing as a child window closes, as Xlib does when it finds the broken connection
// there (it ends the process once the call returns); exit status 1.

#include "acquisition/readingoutlets.h"
#include "datafile/dbase.h"
#include "mainwindow/mainform.h"
#include "platform/dialogs.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "recordingsetup.h"
#include "settings/general.h"
#include "settings/mainwindowlink.h"

#include "mainwindow/statuspanels.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {
class AnswerYes : public Dialogs::Provider {
public:
    int msgBox(const QString &prompt, int buttons, const QString &) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(prompt));
        switch (buttons & 7) {
        case Dialogs::vbYesNo:
        case Dialogs::vbYesNoCancel:
            return Dialogs::vbYes;
        case Dialogs::vbRetryCancel:
            return Dialogs::vbCancel; // an error box: on with the next record
        default:
            return Dialogs::vbOK;
        }
    }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &defaultText) override { return defaultText; }
    QString openFile(const Dialogs::FileRequest &) override { return {}; }
    QString saveFile(const Dialogs::FileRequest &) override { return {}; }
    std::optional<QColor> chooseColor(const QColor &initial, const QString &) override { return initial; }
    std::optional<QFont> chooseFont(const QFont &initial) override { return initial; }
    int exec(QDialog &dialog) override
    {
        dialog.accept();
        return QDialog::Accepted;
    }
};
// A window's close, inside the closing, ends the program again from there.
class EndFromInside : public QObject {
public:
    explicit EndFromInside(MainForm &form) : m_form(form) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            m_form.EndAtOnceFromInside(1);
        return false;
    }

private:
    MainForm &m_form;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    AnswerYes answers;
    Dialogs::installProvider(&answers);
    QByteArrayList flags;
    for (int k = 3; k < argc; ++k)
        flags << QByteArray(argv[k]);
    const bool requested = flags.contains("requested");
    if (requested)
        testing_kora::SaveLineSettings(QStringLiteral("sent when requested"), QStringLiteral(","), QStringLiteral("\r"));
    else
        testing_kora::SaveLineSettings(QStringLiteral("formatted and at regular intervals"), QStringLiteral(","), QStringLiteral("\r\n"));
    if (flags.contains("readings")) {
        ReadingOutlets::Hooks hooks;
        hooks.witsOut = [](double) {
            std::printf("taken %.9g\n", double(gValues[1]));
            std::fflush(stdout);
        };
        ReadingOutlets::Install(std::move(hooks));
    }
    MainForm form;
    if (!form.MDIForm_Load() || !form.StartReading())
        return 1;
    testing_kora::DefineParameters();
    gParameters[1].CommandString = QStringLiteral("A1?");
    gParameters[2].CommandString = QStringLiteral("A2?");
    form.mnuAcquireConnect_Click();
    const QString file = QString::fromLocal8Bit(argv[1]);
    QTimer waiting;
    if (flags.contains("waiting")) {
        QObject::connect(&waiting, &QTimer::timeout, &form, [&form, shown = QString()]() mutable {
            const QString now = form.rowsWaitingPanel()->isHidden() ? QString() : form.rowsWaitingPanel()->text();
            if (now == shown)
                return;
            shown = now;
            std::printf("waiting: %s\n", qPrintable(now));
            std::fflush(stdout);
        });
        waiting.start(50);
    }
    QTimer links;
    if (flags.contains("links")) {
        QObject::connect(&links, &QTimer::timeout, &form, [&form, shown = QString()]() mutable {
            const QString now = form.linkPanel()->text() + QLatin1Char('\n') + StatusPanels::ToolTipOf(form.linkPanel());
            if (now == shown)
                return;
            shown = now;
            std::printf("links: %s\ntip: %s\n", qPrintable(form.linkPanel()->text()),
                        qPrintable(StatusPanels::ToolTipOf(form.linkPanel()).replace(QLatin1Char('\n'), QStringLiteral(" / "))));
            std::fflush(stdout);
        });
        links.start(50);
    }
    // Readings as often as the instrument sends them.
    gSamplingRate = QByteArray(argv[2]).toDouble() / 86400.0;
    std::unique_ptr<QSocketNotifier> input;
    if (flags.contains("button")) {
        form.setCommand(QStringLiteral("mnuFileRecord"), [file] { gRecordFile = file; });
        form.mnuAcquireStart_Click();
        if (!form.TDataCom1->isOpen())
            return 1;
        std::fputs("acquiring\n", stdout);
        std::fflush(stdout);
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &form, [&form, &input, file] {
            char line[64] = {};
            const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            if (QByteArray(line, int(n)).trimmed() != "record")
                return;
            form.Toolbar1_ButtonClick(QStringLiteral("RecordToDB"));
            std::fputs(gDataFileName == file && form.SaveData ? "recording\n" : "not recording\n", stdout);
            std::fflush(stdout);
        });
        return app.exec();
    }
    testing_kora::RecordAndStart(form, file);
    if (gDataFileName != file || form.TDataCom1->isOpen() == requested)
        return 1;
    std::fputs("recording\n", stdout);
    std::fflush(stdout);
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            commands.setEnabled(false);
            return;
        }
        pending.append(buffer, qsizetype(n));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "checkpoint") {
                const auto &con = dbase::State().m_MainCon;
                std::puts(con && con->checkpoint() ? "checkpoint whole" : "checkpoint not whole");
            } else if (command == "stop") {
                form.mnuAcquireStop_Click();
                std::puts("stopped");
            } else if (command.startsWith("busy ")) {
                QThread::msleep(command.mid(5).toULong());
                std::puts("idle");
            } else if (command == "end inside") {
                auto *child = new QWidget;
                MainWindowLink::ShowChildWindow(child);
                child->installEventFilter(new EndFromInside(form));
                form.EndAtOnce(1);
            } else if (command.startsWith("fill ")) {
                QFile filler(QString::fromLocal8Bit(command.mid(5)));
                if (filler.open(QIODevice::WriteOnly)) {
                    const QByteArray block(65536, '\0');
                    while (filler.write(block) == block.size() && filler.flush()) {
                    }
                }
                std::puts("filled");
            } else if (command == "end") {
                std::fflush(stdout);
                form.SystemShutdown();
            } else if (command.startsWith("unmount ")) {
                const int status = QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), QString::fromLocal8Bit(command.mid(8))});
                std::printf("unmounted %d\n", status);
            }
            std::fflush(stdout);
        }
    });
    return app.exec();
}
