// Creates data files so that the crash test can kill it part-way.
//   datafile_creator hold <file> <parameters>
//       prints "dialog" once the summary-parameter dialog is open and keeps it open until killed
//       (or until its standard input closes)
//   datafile_creator loop <folder> <parameters>
//       creates <folder>/f1.mdb, f2.mdb, ... printing each number once its file is made
//   datafile_creator stop <transaction|log> <file>
//       writes ".<name>.creating" beside <file> as a creation does, up to the middle of its one
//       transaction or to the switch to the write-ahead log, prints "stopped" and waits to be killed
//   datafile_creator race <folder> <parameters> <prefix> <count>
//       creates <folder>/<prefix>1.mdb .. <prefix><count>.mdb, printing "failed <i>: <reason>" for
//       each creation that fails, and "done" at the end

#include "datafile/incparams.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "settings/general.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>

namespace {

class Answers : public Dialogs::Provider {
public:
    explicit Answers(bool hold) : m_hold(hold) {}
    int msgBox(const QString &prompt, int, const QString &) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", prompt.toLocal8Bit().constData());
        std::exit(3);
    }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override { return std::nullopt; }
    QString openFile(const Dialogs::FileRequest &) override { return {}; }
    QString saveFile(const Dialogs::FileRequest &) override { return {}; }
    std::optional<QColor> chooseColor(const QColor &, const QString &) override { return std::nullopt; }
    std::optional<QFont> chooseFont(const QFont &) override { return std::nullopt; }
    int exec(QDialog &dialog) override
    {
        dialog.show();
        if (m_hold) {
            std::printf("dialog\n");
            std::fflush(stdout);
            // Blocks until the test kills this process; a test that went away closes the pipe.
            while (std::getchar() != EOF) {
            }
            std::exit(4);
        }
        dialog.accept();
        return QDialog::Accepted;
    }

private:
    bool m_hold;
};

} // namespace

// The states a kill part-way through a creation leaves on disk, held until the kill comes.
int stopPartWay(const QByteArray &state, const QString &target)
{
    const QFileInfo info(target);
    const QString temp = info.absoluteDir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".creating"));
    // Held as a creation holds its file, until the kill.
    const int held = ::open(QFile::encodeName(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (held < 0 || ::flock(held, LOCK_EX) != 0)
        return 6;
    db::Connection con;
    con.open(temp, db::OpenMode::Create);
    con.begin();
    con.exec(QStringLiteral("CREATE TABLE \"logData\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT, \"Time\" TEXT, "
                            "\"P1\" REAL); CREATE TABLE \"GraphSettings\" (\"ParameterName\" TEXT); "
                            "CREATE TABLE \"SummaryReport\" (\"Date\" TEXT, \"Time\" TEXT, \"Comments\" TEXT)"));
    con.execute(QStringLiteral("INSERT INTO \"GraphSettings\" VALUES (?)"), {QStringLiteral("P1")});
    if (state == "log") {
        con.commit();
        con.useWriteAheadLog(true);
    }
    std::printf("stopped\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 4;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QByteArray mode = argv[1];
    if (mode == "stop")
        return stopPartWay(argv[2], QString::fromLocal8Bit(argv[3]));
    Answers provider(mode == "hold");
    Dialogs::setProvider(&provider);
    dbase::Install(dbase::DialogHooks());
    General::resetGlobals();
    const int n = std::atoi(argv[3]);
    gNumberOfParameters = std::int16_t(n);
    for (int j = 1; j <= n; ++j)
        gDisplayParameters[j].name = QStringLiteral("P%1").arg(j);
    const QString target = QString::fromLocal8Bit(argv[2]);
    if (mode == "hold") {
        dbase::CreateDataFile(target);
        return 5; // never reached: the dialog holds
    }
    if (mode == "race") {
        if (argc < 6)
            return 2;
        const QString prefix = QString::fromLocal8Bit(argv[4]);
        const int count = std::atoi(argv[5]);
        for (int i = 1; i <= count; ++i) {
            try {
                dbase::CreateDataFile(QDir(target).filePath(prefix + QStringLiteral("%1.mdb").arg(i)));
            } catch (const vb::VbError &e) {
                std::printf("failed %d: %s\n", i, e.description().toLocal8Bit().constData());
            }
            dbase::State().m_MainCon.reset();
        }
        std::printf("done\n");
        return 0;
    }
    QElapsedTimer limit;
    limit.start();
    // Ends by itself after a minute should nobody kill it.
    for (int i = 1; limit.elapsed() < 60000; ++i) {
        dbase::CreateDataFile(QDir(target).filePath(QStringLiteral("f%1.mdb").arg(i)));
        dbase::State().m_MainCon.reset();
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
