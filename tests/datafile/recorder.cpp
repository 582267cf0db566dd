// Records readings into a new data file until it is killed, printing after each row the ID of
// the row committed last. The crash test runs it and kills it. Given a number of rows, it records that
// many a second apart from 05-Mar-2024 10:20:30 on the program's clock and ends normally.
//   datafile_recorder <file> <parameters> [rows]

#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "settings/general.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

// Built with the data file's logic alone, without Qt Widgets or Gui: no dialog hooks are
// installed, so the new file is made without asking anything.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    General::resetGlobals();
    const int n = std::atoi(argv[2]);
    gNumberOfParameters = std::int16_t(n);
    for (int j = 1; j <= n; ++j)
        gDisplayParameters[j].name = QStringLiteral("P%1").arg(j);
    const qint64 rows = argc > 3 ? std::atoll(argv[3]) : 0;
    if (rows > 0)
        Clock::setNow(vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 20, 30));
    const QString path = QString::fromLocal8Bit(argv[1]);
    dbase::CreateDataFile(path);
    gDataFileName = path;
    dbase::SaveCurrentFileInfo();
    dbase::OpenLogTable();
    QElapsedTimer limit;
    limit.start();
    // Ends by itself after a minute should nobody kill it.
    for (qint64 row = 1; limit.elapsed() < 60000 && (rows <= 0 || row <= rows); ++row) {
        if (rows > 0 && row > 1)
            Clock::advanceMs(1000);
        for (int j = 1; j <= n; ++j)
            gValues[j] = float(row * 1000 + j);
        dbase::AppendLogRow();
        std::printf("%lld\n", static_cast<long long>(dbase::State().m_MainCon->lastInsertRowId()));
        std::fflush(stdout);
    }
    // Rows a busy file kept waiting go in here.
    dbase::CloseLogTable();
    return 0;
}
