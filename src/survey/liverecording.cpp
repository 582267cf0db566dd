#include "liverecording.h"

#include "acquisition/livesurvey.h"
#include "acquisition/readingstate.h"
#include "ctcalc.h"
#include "datafile/dbase.h"
#include "datafile/history.h"
#include "frontend.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cmath>
#include <limits>

namespace CTCALC {

namespace {

constexpr double kLivePi = Frontend::kPi;

// The running circular mean of the window's azimuths, as the mean of their unit vectors.
double g_meanAziSin = 0, g_meanAziCos = 0;
// The window's date and time as days, for the table's stored forms.
double g_meanDay = 0, g_meanTimeOfDay = 0;

// The file whose surveyData the live survey writes, and whether a reading has already been told
// that the current file is another one.
QString g_tableFile;
bool g_otherFileReported = false;

// Columns of the slots in the current row, found once per opening of the log table.
struct SlotColumns {
    quint64 generation = 0;
    std::array<QString, 8> names;
    std::array<int, 8> column{};
};
SlotColumns g_columns;

QString FileKey(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

void FindColumns(const dbase::LogTable &table)
{
    bool same = g_columns.generation == table.generation() && table.generation() != 0;
    for (int k = SlotSpeed; k <= SlotRPM && same; ++k)
        same = g_columns.names[k] == gSurveyField[k].name;
    if (same)
        return;
    g_columns.generation = 0;
    for (int k = SlotSpeed; k <= SlotRPM; ++k) {
        const QString &name = gSurveyField[k].name;
        const int c = table.columnOf(name);
        if (c < 0)
            vb::Raise(vb::ErrInvalidCall,
                      getmsg(QStringLiteral("The data file has no field \"%1\" for the live survey."), 22004)
                          .replace(QStringLiteral("%1"), name));
        g_columns.names[k] = name;
        g_columns.column[k] = c;
    }
    g_columns.generation = table.generation();
}

double Number(const QVariant &v)
{
    // No value (a reading without one): the reading is left out, as a value that is no finite number.
    if (v.isNull())
        return std::numeric_limits<double>::quiet_NaN();
    if (v.typeId() == QMetaType::QString)
        return vb::CDbl(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        vb::Raise(vb::ErrTypeMismatch);
    return d;
}

// A date field as days: a stored date text or a number of days.
double DayOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return dbase::RowDateTime(v.toString(), QStringLiteral("00:00:00"));
    return std::floor(Number(v));
}

// A time field as the fraction of a day.
double TimeOfDayOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return dbase::RowDateTime(QStringLiteral("1899-12-30"), v.toString());
    const double t = Number(v);
    return t - std::floor(t);
}

double toRadians(double degrees) { return degrees * kLivePi / 180; }

void AppendStation()
{
    const auto &con = dbase::State().m_MainCon;
    if (!con)
        vb::Raise(vb::ErrObjectNotSet);
    if (FileKey(con->path()) != g_tableFile) {
        // Recording went on into a follow-on file, or another file is played: its stations wait
        // for the dialog's OK on that file. Said once, not at every due station.
        if (!g_otherFileReported) {
            g_otherFileReported = true;
            Dialogs::MsgBox(getmsg(QStringLiteral("The live survey is not recorded into %1: its table is in another "
                                                  "file. Open Tools - Live Survey and press OK to record it there."),
                                   22005)
                                .replace(QStringLiteral("%1"), con->path()),
                            Dialogs::vbExclamation);
        }
        return;
    }
    const double dogLeg = LiveDogLeg();
    con->execute(QStringLiteral("INSERT INTO \"surveyData\" (\"Date\", \"Time\", \"Depth\", \"Inclination\", "
                                "\"Azimuth\", \"DogLeg\", \"RPM\") VALUES (?, ?, ?, ?, ?, ?, ?)"),
                 {dbase::StoredDate(g_meanDay), dbase::StoredTime(g_meanTimeOfDay), gLiveMeanDepth, gLiveMeanInc,
                  gLiveMeanAzi, dogLeg, gLiveMeanRPM});
    gLiveLastDepth = gLiveMeanDepth;
    gLiveLastInc = gLiveMeanInc;
    gLiveLastAzi = gLiveMeanAzi;
}

} // namespace

double LiveDogLeg()
{
    return DogLegSeverity(toRadians(gLiveLastInc), toRadians(gLiveLastAzi), toRadians(gLiveMeanInc), toRadians(gLiveMeanAzi),
                          gLiveMeanDepth - gLiveLastDepth);
}

void RecordLiveStation()
{
    if (gStationCount == 0) {
        gStationCount = 1;
        Frontend::ResizeStationArrays(1);
        gStationDepth[1] = 0;
        gStationInc[1] = 0;
        gStationAzi[1] = 0;
    }
    const dbase::LogTable *table = dbase::State().m_MainRecSet.get();
    if (!table || !table->hasCurrentRow())
        return;
    FindColumns(*table);
    const auto value = [&](int slot) { return table->currentValue(g_columns.column[slot]); };

    // Every value is read before anything changes; a reading with a value that is not a finite
    // number (a float overflow gives infinity) is not counted, or it would poison the means.
    const double speed = Number(value(SlotSpeed));
    if (!std::isfinite(speed))
        return;
    const bool counted = gSpeedFilter == SpeedRunningIn ? speed > 0
                         : gSpeedFilter == SpeedPullingOut ? speed < 0
                                                           : true;
    if (!counted)
        return;
    const double depth = Number(value(SlotDepth));
    const double day = DayOf(value(SlotDate));
    const double timeOfDay = TimeOfDayOf(value(SlotTime));
    const double rpm = Number(value(SlotRPM));
    const double inc = Number(value(SlotInclination));
    const double azi = Number(value(SlotAzimuth));
    for (const double v : {depth, day, timeOfDay, rpm, inc, azi})
        if (!std::isfinite(v))
            return;
    const bool closes = std::abs(depth - gLiveLastDepth) > gCalcInterval;

    g_meanDay = day;
    g_meanTimeOfDay = timeOfDay;
    gLiveMeanDate = vb::DateText(day);
    gLiveMeanTime = vb::TimeText(timeOfDay);
    gLiveMeanRPM = rpm;
    // The first reading of a window takes its own values: 0 times an old mean is not 0 when that
    // mean is not a number.
    const double n = gLiveMeanCount;
    const auto fold = [n](double mean, double v) { return n == 0 ? v : (n * mean + v) / (n + 1); };
    gLiveMeanDepth = fold(gLiveMeanDepth, depth);
    gLiveMeanInc = fold(gLiveMeanInc, inc);
    g_meanAziSin = fold(g_meanAziSin, std::sin(toRadians(azi)));
    g_meanAziCos = fold(g_meanAziCos, std::cos(toRadians(azi)));
    double mean = std::atan2(g_meanAziSin, g_meanAziCos) * 180 / kLivePi;
    if (mean < 0)
        mean += 360;
    // A lone reading keeps its own value exactly.
    gLiveMeanAzi = n == 0 ? azi : (mean >= 360 ? mean - 360 : mean);
    gLiveMeanCount = closes ? 0 : gLiveMeanCount + 1;

    if (closes && depth > 0 && speed != 0)
        AppendStation();
}

void CreateSurveyTable()
{
    const std::shared_ptr<db::Connection> con = dbase::State().m_MainCon;
    if (!con || !con->isOpen())
        vb::Raise(vb::ErrObjectNotSet,
                  getmsg(QStringLiteral("No data file is open: start recording or playback first."), 22006));
    // The file played is opened only to be looked at.
    if (dbase::State().bAtPlayBack)
        vb::Raise(vb::ErrUserBase + 291, getmsg(QStringLiteral("A played file is not changed, so the live survey cannot be kept in it: it is "
                                                               "kept in the file being recorded."),
                                                29104));
    const QString old = gAppPath + QStringLiteral("Survey.mdb");
    if (General::FileExists(old))
        QFile::remove(old);
    {
        db::Transaction tr(*con);
        const QStringList columns{QStringLiteral("ID"),          QStringLiteral("Date"),    QStringLiteral("Time"),
                                  QStringLiteral("Depth"),       QStringLiteral("Inclination"),
                                  QStringLiteral("Azimuth"),     QStringLiteral("DogLeg"),  QStringLiteral("RPM")};
        const bool exists = con->tableExists(kSurveyTable);
        if (exists && con->columnNames(kSurveyTable) == columns) {
            // Emptied in place: playback reads logData on this connection, and a table cannot be
            // dropped while a read is open.
            con->exec(QStringLiteral("DELETE FROM \"surveyData\""));
        } else {
            if (exists)
                con->exec(QStringLiteral("DROP TABLE \"surveyData\""));
            con->exec(QStringLiteral("CREATE TABLE \"surveyData\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "\"Date\" TEXT, \"Time\" TEXT, \"Depth\" REAL, \"Inclination\" REAL, "
                                     "\"Azimuth\" REAL, \"DogLeg\" REAL, \"RPM\" REAL)"));
        }
        tr.commit();
    }
    g_tableFile = FileKey(con->path());
    g_otherFileReported = false;
    gSurveyTableReady = true;
}

void LoadLiveSurvey()
{
    try {
        const std::shared_ptr<db::Connection> con = dbase::State().m_MainCon;
        if (!con || !con->isOpen())
            return;
        std::vector<std::array<double, 3>> rows;
        for (db::Recordset rs = con->query(QStringLiteral("SELECT \"Depth\", \"Inclination\", \"Azimuth\" FROM "
                                                           "\"surveyData\" WHERE \"Depth\" IS NOT NULL ORDER BY "
                                                           "\"Depth\""));
             rs.next();) {
            // A row that is not a station (an empty or infinite value, left by an older version)
            // is passed over: the calculation would refuse the whole survey for it.
            std::array<double, 3> row{};
            bool whole = true;
            for (int c = 0; c < 3 && whole; ++c) {
                const QVariant v = rs.value(c);
                row[std::size_t(c)] = v.toDouble();
                whole = !v.isNull() && std::isfinite(row[std::size_t(c)]);
            }
            if (whole)
                rows.push_back(row);
        }
        if (rows.empty())
            return;
        const auto n = std::int32_t(rows.size());
        Frontend::ResizeStationArrays(n + 1);
        for (std::int32_t k = 1; k <= n; ++k) {
            gStationDepth[k + 1] = rows[std::size_t(k - 1)][0];
            gStationInc[k + 1] = rows[std::size_t(k - 1)][1];
            gStationAzi[k + 1] = rows[std::size_t(k - 1)][2];
        }
        gStationCount = n + 1;
        CalculateWellProfile();
    } catch (...) {
        // The next tick tries again.
    }
}

bool StartLiveSurvey()
{
    try {
        CreateSurveyTable();
    } catch (...) {
        gLiveSurveyOn = false;
        Dialogs::MsgBox(getmsg(QStringLiteral("The live survey could not start: "), 22007) +
                            ErrorTrap::Describe(std::current_exception()),
                        Dialogs::vbCritical);
        return false;
    }
    gLiveSurveyOn = true;
    return true;
}

void ResetLiveState()
{
    gLiveMeanDepth = gLiveMeanInc = gLiveMeanAzi = gLiveMeanRPM = 0;
    gLiveMeanCount = 0;
    gLiveMeanDate.clear();
    gLiveMeanTime.clear();
    gLiveLastDepth = gLiveLastInc = gLiveLastAzi = 0;
    g_meanAziSin = g_meanAziCos = 0;
    g_meanDay = g_meanTimeOfDay = 0;
    g_tableFile.clear();
    g_otherFileReported = false;
    g_columns = SlotColumns();
}

} // namespace CTCALC

namespace Survey {

void InstallHooks()
{
    CTCALC::Install(CTCALC::Hooks{[] { CTCALC::RecordLiveStation(); }, [] { CTCALC::LoadLiveSurvey(); }});
}

} // namespace Survey
