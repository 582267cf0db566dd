// Records readings into a new data file until it is killed, printing the ID of each row once the
// row is committed. The crash test runs it and kills it.
//   datafile_recorder <file> <parameters>

#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "platform/dialogs.h"
#include "settings/general.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <cstdio>

namespace {

// Closes every modal form as it opens; nothing else may be asked.
class CloseEverything : public Dialogs::Provider {
public:
    int msgBox(const QString &prompt, int, const QString &) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", prompt.toLocal8Bit().constData());
        std::exit(3);
    }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override { return std::nullopt; }
    QString openFile(const Dialogs::FileRequest &) override { return {}; }
    QString saveFile(const Dialogs::FileRequest &) override { return {}; }
    std::optional<QColor> chooseColor(const QColor &) override { return std::nullopt; }
    std::optional<QFont> chooseFont(const QFont &) override { return std::nullopt; }
    int exec(QDialog &dialog) override
    {
        dialog.show();
        dialog.accept();
        return QDialog::Accepted;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    CloseEverything provider;
    Dialogs::setProvider(&provider);
    General::resetGlobals();
    const int n = std::atoi(argv[2]);
    gNumberOfParameters = std::int16_t(n);
    for (int j = 1; j <= n; ++j)
        gDisplayParameters[j].name = QStringLiteral("P%1").arg(j);
    const QString path = QString::fromLocal8Bit(argv[1]);
    dbase::CreateDataFile(path);
    gDataFileName = path;
    dbase::SaveCurrentFileInfo();
    dbase::OpenLogTable();
    QElapsedTimer limit;
    limit.start();
    // Ends by itself after a minute should nobody kill it.
    for (qint64 row = 1; limit.elapsed() < 60000; ++row) {
        for (int j = 1; j <= n; ++j)
            gValues[j] = float(row * 1000 + j);
        dbase::AppendLogRow();
        std::printf("%lld\n", static_cast<long long>(dbase::State().m_MainCon->lastInsertRowId()));
        std::fflush(stdout);
    }
    return 0;
}
