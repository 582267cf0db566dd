// Recording speed: rows per second appended to a data file with 64 parameters, each row committed
// as while recording, and what the "LastUpdated" registry write adds to a row. Before anything
// is timed, each benchmark checks its work: the rows in the file with their values and seconds,
// the setting read back, the settings file holding it. The reference in the same run is the same
// 64-column row appended by SQLite's C API alone (`BM_RawSqliteAppend`): a file made the same way
// (same table, index, write-ahead journal, synchronous=NORMAL), one prepared insert, each row
// committed by itself.
//   bench_datafile --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//   (files go to a temp folder on the disk of the current folder)

#include "checked.h"
#include "recordedrows.h"
#include "samerun.h"

#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <utility>

namespace {

QTemporaryDir *g_dir = nullptr;
int g_fileNumber = 0;

// A new recording file with 64 parameters, open for appending. No dialog hooks are installed, so
// the file is made without asking anything.
QString startRecording()
{
    General::resetGlobals();
    dbase::resetGlobals();
    gNumberOfParameters = kMaxParameters;
    for (int j = 1; j <= kMaxParameters; ++j) {
        gDisplayParameters[j].name = QStringLiteral("Parameter %1").arg(j);
        gValues[j] = float(j) * 1.25f;
    }
    const QString path = g_dir->filePath(QStringLiteral("bench%1.mdb").arg(++g_fileNumber));
    dbase::CreateDataFile(path);
    gDataFileName = path;
    dbase::SaveCurrentFileInfo();
    dbase::OpenLogTable();
    return path;
}

// A moment as the file stores it, "YYYY-MM-DD HH:MM:SS" (such texts sort as the moments do).
QString stored(double t) { return vb::FormatDate(t, QStringLiteral("yyyy-mm-dd hh:mm:ss")); }

// The file at `path` against what was appended: `rows` rows, parameter j's value j × 1.25 in
// each, row n (from 1) dated from dates(n).first to dates(n).second. Empty when so.
std::string rowsFault(const QString &path, int rows, const std::function<std::pair<QString, QString>(int n)> &dates)
{
    return RecordedRowsFault(path, rows, kMaxParameters, dates, [](int, int j) { return j * 1.25; });
}

// AppendLogRow as recording calls it, with the wall clock (LastUpdated changes once a second).
void BM_AppendLogRow(benchmark::State &state)
{
    const QString path = startRecording();
    if (state.range(0) == 0)
        dbase::State().m_MainCon->exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    state.SetLabel(state.range(0) ? "synchronous=FULL" : "synchronous=NORMAL");
    // Checked before anything is timed: a row appended, with its values, in the second it was.
    const QString before = stored(Clock::Now());
    dbase::AppendLogRow();
    const QString after = stored(Clock::Now());
    if (!checked::Require(state, rowsFault(path, 1, [&](int) { return std::pair(before, after); }))) {
        dbase::CloseLogTable();
        return;
    }
    for (auto _ : state)
        dbase::AppendLogRow();
    state.SetItemsProcessed(state.iterations());
    dbase::CloseLogTable();
}
BENCHMARK(BM_AppendLogRow)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The reference: the same row by the C API alone into a file made as recording makes it, with
// the journal and synchronous mode of BM_AppendLogRow/0. The date and time are fixed texts.
void BM_RawSqliteAppend(benchmark::State &state)
{
    const QString path = startRecording();
    dbase::CloseLogTable();
    dbase::State().m_MainCon.reset();
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    const auto finish = [&] {
        sqlite3_finalize(insert);
        sqlite3_close_v2(db);
    };
    QString sql = QStringLiteral("INSERT INTO \"logData\" (\"Date\", \"Time\"");
    for (int j = 1; j <= kMaxParameters; ++j)
        sql += QStringLiteral(", \"Parameter %1\"").arg(j);
    sql += QStringLiteral(") VALUES (?, ?") + QStringLiteral(", ?").repeated(kMaxParameters) + QLatin1Char(')');
    const QByteArray sqlText = sql.toUtf8();
    char *mode = nullptr;
    const bool opened = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, &mode) == SQLITE_OK &&
                        sqlite3_prepare_v3(db, sqlText.constData(), int(sqlText.size()), SQLITE_PREPARE_PERSISTENT, &insert,
                                           nullptr) == SQLITE_OK;
    sqlite3_free(mode);
    if (!checked::Require(state, opened, std::string("the file could not be opened for inserts: ") + sqlite3_errmsg(db))) {
        finish();
        return;
    }
    const auto append = [&] {
        sqlite3_bind_text(insert, 1, "2024-03-05", 10, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, "10:00:00", 8, SQLITE_STATIC);
        for (int j = 1; j <= kMaxParameters; ++j)
            sqlite3_bind_double(insert, j + 2, double(gValues[j]));
        const int rc = sqlite3_step(insert);
        sqlite3_reset(insert);
        return rc == SQLITE_DONE;
    };
    // Checked before anything is timed: the row in the file, with its values.
    const bool appended = append();
    if (!checked::Require(state, appended, "the insert failed") ||
        !checked::Require(state, rowsFault(path, 1, [](int) { return std::pair(QStringLiteral("2024-03-05 10:00:00"),
                                                                                 QStringLiteral("2024-03-05 10:00:00")); }))) {
        finish();
        return;
    }
    for (auto _ : state)
        if (!append()) {
            state.SkipWithError("an insert failed");
            break;
        }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("synchronous=NORMAL");
    finish();
}
BENCHMARK(BM_RawSqliteAppend)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The clock moved on a second for every row: AppendLogRow then writes "LastUpdated" every time.
void BM_AppendLogRowNewSecondEachRow(benchmark::State &state)
{
    const QString path = startRecording();
    const double start = vb::DateSerial(2024, 3, 5);
    Clock::setNow(start);
    const auto append = [] {
        Clock::advanceMs(1000);
        dbase::AppendLogRow();
    };
    // Checked before anything is timed: each row at its own second, and "LastUpdated" the last.
    for (int k = 0; k < 3; ++k)
        append();
    const auto second = [start](int n) { return std::pair(stored(start + n / 86400.0), stored(start + n / 86400.0)); };
    const QString last = vb::FormatDate(start + 3 / 86400.0, QStringLiteral("dd-mmm-yyyy hh:mm:ss"));
    const QString updated = SettingsStore::GetSetting(dbase::kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("LastUpdated"));
    if (checked::Require(state, rowsFault(path, 3, second)) &&
        checked::Require(state, updated == last, "LastUpdated is " + updated.toStdString() + ", not " + last.toStdString())) {
        for (auto _ : state)
            append();
        state.SetItemsProcessed(state.iterations());
    }
    Clock::useSystemClock();
    dbase::CloseLogTable();
}
BENCHMARK(BM_AppendLogRowNewSecondEachRow)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The registry write alone, as it would cost on every row.
// The n-th value written, and its write (the file written out too when `toDisk`).
QString lastUpdated(int n) { return QStringLiteral("05-Mar-2024 10:%1:00").arg(n % 60, 2, 10, QLatin1Char('0')); }
void writeLastUpdated(int n, bool toDisk)
{
    SettingsStore::SaveSetting(dbase::kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("LastUpdated"), lastUpdated(n));
    if (toDisk)
        SettingsStore::Flush();
}

// Checked before anything is timed: the value read back, and when written out, in the file.
bool writeChecked(benchmark::State &state, bool toDisk)
{
    writeLastUpdated(59, toDisk);
    const QString read = SettingsStore::GetSetting(dbase::kCurrentKoraApp, QStringLiteral("DBase"), QStringLiteral("LastUpdated"));
    if (!checked::Require(state, read == lastUpdated(59), "LastUpdated reads " + read.toStdString()))
        return false;
    QFile file(SettingsStore::ApplicationFile(dbase::kCurrentKoraApp));
    return !toDisk || checked::Require(state, file.open(QIODevice::ReadOnly) && file.readAll().contains(lastUpdated(59).toUtf8()),
                                       "the settings file does not hold the value written");
}

void BM_LastUpdatedWrite(benchmark::State &state)
{
    if (!writeChecked(state, false))
        return;
    int n = 0;
    for (auto _ : state)
        writeLastUpdated(++n, false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LastUpdatedWrite)->Unit(benchmark::kMicrosecond);

// The same with the settings file written out, as the event loop does soon after a change.
void BM_LastUpdatedWriteToDisk(benchmark::State &state)
{
    if (!writeChecked(state, true))
        return;
    int n = 0;
    for (auto _ : state)
        writeLastUpdated(++n, true);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LastUpdatedWriteToDisk)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); // keep the user's settings out of it
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_datafile-XXXXXX")));
    g_dir = &dir;
    SameRunReporter reporter;
    for (const auto clock : {SameRunReporter::Cpu, SameRunReporter::Wall})
        reporter.pair("BM_AppendLogRow/0/min_time:2.000/real_time", "BM_RawSqliteAppend/min_time:2.000/real_time",
                      "AppendLogRow at synchronous=NORMAL against the same row by the SQLite C API alone", clock);
    const int status = checked::Run(argc, argv, reporter);
    dbase::resetGlobals();
    return status;
}
