// Creates data files so that the crash test can kill it part-way.
//   datafile_creator hold <file> <parameters>
//       prints "dialog" once the summary-parameter dialog is open and keeps it open until killed
//       (or until its standard input closes)
//   datafile_creator loop <folder> <parameters>
//       creates <folder>/f1.mdb, f2.mdb, ... printing each number once its file is made

#include "datafile/incparams.h"
#include "platform/dialogs.h"
#include "settings/general.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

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

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QByteArray mode = argv[1];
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
