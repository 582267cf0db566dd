#pragma once
// Shared set-up of the reading processor's tests: a real data file in a temp folder, a fixed
// clock, graph windows that record what is drawn into them, and a main window stand-in that
// records what the processor asks of it.

#include "acquisition/readingprocessor.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "graph/graphformnew.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "testsupport.h"

#include <QPointer>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace testing_kora {

// What the processor asked of the main window.
class RecordingHost : public Acquisition::ReadingHost {
public:
    bool save = false;
    int picture = Acquisition::kRecordingOffPicture;
    bool alarmsShown = false;
    int beeps = 0;
    std::map<int, QString> panels;
    bool summaryEnabled = false;
    // Runs after each status-bar panel is set, to act in the middle of a reading.
    std::function<void(int panel)> panelSet;
    // The Record command: what the user chooses (the command's own effects included).
    std::function<void()> recordCommand;
    bool recordCommandRan = false;

    bool SaveData() const override { return save; }
    void SetSaveData(bool on) override { save = on; }
    int RecordToDBPicture() const override { return picture; }
    void SetRecordToDBPicture(int p) override { picture = p; }
    void ShowAlarmIndicators(bool shown) override { alarmsShown = shown; }
    void Beep() override { ++beeps; }
    void SetStatusPanel(int panel, const QString &text) override
    {
        panels[panel] = text;
        if (panelSet)
            panelSet(panel);
    }
    void SetSummaryReportEnabled(bool enabled) override { summaryEnabled = enabled; }
    // The status bar's word on the links.
    QString links, linksDetail;
    void ShowLinks(const QString &summary, const QString &detail) override
    {
        links = summary;
        linksDetail = detail;
    }
    // The status bar's word on readings waiting for the recording file.
    QString rowsWaiting, rowsWaitingDetail;
    void ShowRowsWaiting(const QString &line, const QString &detail) override
    {
        rowsWaiting = line;
        rowsWaitingDetail = detail;
    }
    // The offers of another recording file, each with its notice.
    QStringList offers;
    void OfferAnotherRecordingFile(const QString &notice) override { offers << notice; }
    void RecordCommand() override
    {
        recordCommandRan = true;
        if (recordCommand)
            recordCommand();
    }
};

// One call into a graph window.
struct GraphCall {
    std::string what; // "page", "scroll", "label", "plot"
    int slot = 0;
    double a = 0, b = 0, c = 0, d = 0;
};

class ProcessorTest : public KoraTest {
protected:
    static constexpr double kSecond = 1.0 / 86400.0;
    const double t0 = vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 0, 0);

    void SetUp() override
    {
        KoraTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        configure(2);
    }
    void TearDown() override
    {
        dbase::resetGlobals();
        standIns.clear();
        KoraTest::TearDown();
    }

    // Clean globals and n device parameters named P1..Pn on a 0..100 scale, each drawn as a curve
    // of graph slot 1, sampling every second, "," between fields and CR LF at the end, the clock
    // at t0 and the last reading one sampling interval before it.
    void configure(int n)
    {
        dbase::resetGlobals();
        standIns.clear();
        ResetAllGlobals();
        host = RecordingHost();
        calls.clear();
        formTop.clear();
        labelColour.clear();
        Clock::setNow(t0);
        gProtocol = QStringLiteral("sent when requested"); // no parser: the record as it comes
        gDelimiter = QStringLiteral(",");
        gTerminator = QStringLiteral("\r\n");
        gSamplingRate = kSecond;
        gSensitivityCriterion = 20;
        gPixelsLength = QStringLiteral("120");
        gNumberOfParameters = std::int16_t(n);
        gDisplayParameterCount = std::int16_t(n);
        for (int i = 1; i <= n; ++i) {
            ParameterDefinition p;
            p.name = QStringLiteral("P%1").arg(i);
            p.min = 0;
            p.max = 100;
            p.Gain = 1;
            p.Offset = 0;
            p.FormIndex = 1;
            p.GraphVisible = true;
            p.loweralarm = QStringLiteral("None");
            p.upperalarm = QStringLiteral("None");
            gParameters[i] = p;
            gDisplayParameters[i] = p;
            gSmoothValue[i] = 1;
        }
        gLastRecordTime = t0 - kSecond;
        gNextScrollTime = t0 + 60 * kSecond;
        Acquisition::Guard().mFirstReading = false;
        installGraphWindows();
    }

    // Groups the display entries into slots and marks every slot in use loaded.
    void groupAndLoad()
    {
        General::GroupGraphParameters(gDisplayParameterCount);
        for (int k = 1; k <= gGraphFormCount; ++k)
            markLoaded(gGraphFormIndex[k]);
    }

    // A window object in the slot, not shown: the recording hooks below stand in for its drawing.
    void markLoaded(int slot)
    {
        standIns.push_back(std::make_unique<GraphFormNew>());
        gGraphForms[slot] = standIns.back().get();
        gGraphFormLoaded[slot] = -1;
    }

    void installGraphWindows()
    {
        GraphWindows::Hooks h;
        h.pictureUpdate = [this](int slot, double from, double to) { calls.push_back({"page", slot, from, to}); };
        h.updateScroll = [this](int slot, double t) { calls.push_back({"scroll", slot, t}); };
        h.writeValuesToLabels = [this](int slot, int p, double v) { calls.push_back({"label", slot, double(p), v}); };
        h.plotValue = [this](int slot, double t1, double t2, double v1, double v2, double, double, std::int32_t, bool) {
            calls.push_back({"plot", slot, t1, t2, v1, v2});
        };
        h.formUpdatedTime = [this](int slot) { return formTop[slot]; };
        h.setFormUpdatedTime = [this](int slot, double t) { formTop[slot] = t; };
        h.valueLabelBackColor = [this](int slot, int curve) { return labelColour[{slot, curve}]; };
        h.setValueLabelBackColor = [this](int slot, int curve, std::int32_t c) { labelColour[{slot, curve}] = c; };
        GraphWindows::Install(std::move(h));
    }

    std::vector<GraphCall> callsOf(const std::string &what) const
    {
        std::vector<GraphCall> out;
        for (const GraphCall &c : calls)
            if (c.what == what)
                out.push_back(c);
        return out;
    }

    // A new data file for the current parameters, open for recording.
    QString startRecording(const QString &name = QString())
    {
        const QString path = dir.filePath(name.isEmpty() ? QStringLiteral("rig%1.mdb").arg(++fileNumber) : name);
        dbase::CreateDataFile(path);
        gDataFileName = path;
        dbase::OpenLogTable();
        host.save = true;
        host.picture = Acquisition::kRecordingOnPicture;
        return path;
    }

    // The device values of every row of a data file, in order (0 for a NULL cell).
    std::vector<std::vector<double>> rows(const QString &path) const
    {
        std::vector<std::vector<double>> out = rowsWithNulls(path);
        for (auto &row : out)
            for (double &v : row)
                if (std::isnan(v))
                    v = 0;
        return out;
    }

    // The same, a cell without a value NaN.
    std::vector<std::vector<double>> cellsOrNone(const QString &path) const { return rowsWithNulls(path); }

    // The device values of every row, NaN for a NULL cell (no value).
    std::vector<std::vector<double>> rowsWithNulls(const QString &path) const
    {
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        std::vector<std::vector<double>> out;
        QString columns;
        for (int j = 1; j <= gNumberOfParameters; ++j)
            columns += (j > 1 ? QStringLiteral(",") : QString()) + db::quoteIdentifier(QStringLiteral("P%1").arg(j));
        for (db::Recordset rs = con.query(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM logData ORDER BY ID"));
             rs.next();) {
            std::vector<double> row;
            for (int j = 0; j < gNumberOfParameters; ++j)
                row.push_back(rs.value(j).isNull() ? std::nan("") : rs.value(j).toDouble());
            out.push_back(row);
        }
        return out;
    }

    // Rows as text, "NULL" for no value, to compare rows that hold some.
    static std::string rowsText(const std::vector<std::vector<double>> &rows)
    {
        std::string t;
        for (const auto &row : rows) {
            t += "{";
            for (double v : row)
                t += (std::isnan(v) ? std::string("NULL") : QString::number(v, 'g', 9).toStdString()) + " ";
            t += "} ";
        }
        return t;
    }

    // Cells of the device columns that hold NULL or a number beyond single precision (inf).
    int nullOrOutOfRangeCells(const QString &path) const
    {
        db::Connection con;
        con.open(path, db::OpenMode::ReadOnly);
        int bad = 0;
        for (int j = 1; j <= gNumberOfParameters; ++j) {
            const QString c = db::quoteIdentifier(QStringLiteral("P%1").arg(j));
            bad += con.scalar(QStringLiteral("SELECT COUNT(*) FROM logData WHERE %1 IS NULL OR abs(%1) > 3.5e38").arg(c))
                       .toInt();
        }
        return bad;
    }

    // One record at the clock's time, then the clock moves on by `step` seconds.
    void feed(const QString &record, double stepSeconds = 1.0)
    {
        QString r = record;
        Acquisition::ProcessDataComRecord(r, host);
        Clock::advanceMs(qint64(stepSeconds * 1000.0 + 0.5));
    }

    QTemporaryDir dir;
    int fileNumber = 0;
    RecordingHost host;
    std::vector<GraphCall> calls;
    std::map<int, double> formTop;
    std::map<std::pair<int, int>, std::int32_t> labelColour;
    std::vector<std::unique_ptr<GraphFormNew>> standIns;
};

} // namespace testing_kora
