/*
 * Gives live survey tests a data file in a temp folder, a set clock and helpers that play the part
 * of acquisition. A test opens the file with startRecording, names the survey slots with mapSlots,
 * feeds values with reading and looks at the stored stations with surveyRows. The helpers work on
 * the program's globals, so the file must be open before a reading is given.
 */
#pragma once
// A small data file being recorded, with the live survey's slots on its columns.

#include "acquisition/livesurvey.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "survey/frontend.h"
#include "survey/liverecording.h"
#include "testsupport.h"

#include <QTemporaryDir>

namespace testing_kora {

class LiveSurveyFixture : public KoraTest {
protected:
    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

    void SetUp() override
    {
        // The base comes first: it resets all globals and hooks, which would undo the clock and
        // the survey hooks set below.
        KoraTest::SetUp();
        Clock::setNow(vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 20, 30));
        Survey::InstallHooks();
    }
    void TearDown() override
    {
        // Runs while dir still exists, since the fixture's members are destroyed only after
        // TearDown.
        dbase::resetGlobals();
        KoraTest::TearDown();
    }

    // Device parameters named as given, in this order.
    static void setParameters(const QStringList &names)
    {
        gNumberOfParameters = std::int16_t(names.size());
        // The program's parameter table counts from 1 and the list from 0. Entries past the new
        // count are left as they were.
        for (int j = 1; j <= names.size(); ++j) {
            ParameterDefinition p;
            p.name = names[j - 1];
            p.format = QStringLiteral("#0.00");
            p.FormIndex = 1;
            gDisplayParameters[j] = p;
        }
    }

    // A new file open for recording, with parameters Speed, Depth, Inclination, Azimuth, RPM.
    void startRecording(const QString &name,
                        const QStringList &parameters = {QStringLiteral("Speed"), QStringLiteral("Depth"),
                                                         QStringLiteral("Inclination"), QStringLiteral("Azimuth"),
                                                         QStringLiteral("RPM")})
    {
        setParameters(parameters);
        dbase::CreateDataFile(file(name));
        dbase::OpenDataFile(file(name));
        dbase::OpenLogTable();
        gDataFileName = file(name);
    }

    static void mapSlots()
    {
        // The empty first name makes the index equal the slot number. Slot numbers are not value
        // numbers: Depth is slot 4 but gValues[2].
        const char *names[] = {"", "Speed", "Date", "Time", "Depth", "Inclination", "Azimuth", "RPM"};
        for (int k = 1; k <= 7; ++k)
            gSurveyField[k].name = QString::fromLatin1(names[k]);
    }

    // One reading recorded and then handed to the live survey, as acquisition does it.
    static void reading(double speed, double depth, double inc = 0, double azi = 0, double rpm = 0)
    {
        // The positions follow the default parameter order of startRecording; another list gives
        // these values other names.
        gValues[1] = float(speed);
        gValues[2] = float(depth);
        gValues[3] = float(inc);
        gValues[4] = float(azi);
        gValues[5] = float(rpm);
        dbase::AppendLogRow();
        CTCALC::RecordLiveSurveyStation();
    }

    struct Row {
        double depth, inc, azi, dogLeg, rpm;
        QString date, time;
    };
    static std::vector<Row> surveyRows()
    {
        std::vector<Row> rows;
        // Columns are read by position, so the SELECT order, the value numbers and the order of
        // Row's members must change together.
        for (db::Recordset rs = dbase::State().m_MainCon->query(QStringLiteral(
                 "SELECT Depth, Inclination, Azimuth, DogLeg, RPM, Date, Time FROM surveyData ORDER BY ID"));
             rs.next();)
            rows.push_back({rs.value(0).toDouble(), rs.value(1).toDouble(), rs.value(2).toDouble(),
                            rs.value(3).toDouble(), rs.value(4).toDouble(), rs.value(5).toString(),
                            rs.value(6).toString()});
        return rows;
    }
};

} // namespace testing_kora
