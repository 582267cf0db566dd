#pragma once
// A real data file in a temp folder for the tests that draw from one: measured parameters and
// formulas defined as the settings hold them, and rows written straight into logData with the
// Date and Time texts the recorder writes.

#include "datafile/dbase.h"
#include "platform/database.h"
#include "platform/vb.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"
#include "testsupport.h"

#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <vector>

namespace testing_kora {

class DataFileTest : public KoraTest {
public:
    static double at(int h, int m, int s = 0, int day = 5)
    {
        return vb::DateSerial(2024, 3, day) + vb::TimeSerial(h, m, s);
    }
    static double seconds(double n) { return n / 86400.0; }

protected:
    void TearDown() override
    {
        dbase::resetGlobals(); // the file closed before its folder goes
        KoraTest::TearDown();
    }

    // The file createDataFile makes.
    QString dataFilePath() const { return dir.filePath(QStringLiteral("run.mdb")); }

    // Measured parameters 1..n shown in slot 1 as curves 1..n, named "P<j>", 0..100; then the
    // formulas, shown as the next curves. The file is made and left open.
    void createDataFile(int measured, const QStringList &formulas = {})
    {
        gNumberOfParameters = std::int16_t(measured);
        gNumberOfFormulae = std::int16_t(formulas.size());
        gFormulae.ReDim(0, int(formulas.size()));
        gFormulaParameters.ReDim(0, int(formulas.size()));
        const int total = measured + int(formulas.size());
        gNumberOfCurves[1] = std::int16_t(total);
        for (int p = 1; p <= total; ++p) {
            ParameterDefinition &r = gDisplayParameters[p];
            r = ParameterDefinition();
            r.name = QStringLiteral("P%1").arg(p);
            r.units = QStringLiteral("m");
            r.min = 0;
            r.max = 100;
            r.color = 0x10000 + p;
            r.format = QStringLiteral("#0.00");
            r.FormIndex = 1;
            r.GraphVisible = true;
            r.Gain = 1;
            gGraphParams(p, 1) = std::int16_t(p);
            if (p > measured) {
                gFormulae[p - measured] = formulas[p - measured - 1];
                gFormulaParameters[p - measured] = r;
                gFormulaParameters[p - measured].resetStatistics();
            }
        }
        gDisplayParameterCount = std::int16_t(total);
        dbase::CreateDataFile(dataFilePath());
        ASSERT_TRUE(dbase::State().m_MainCon);
    }

    db::Connection &con() { return *dbase::State().m_MainCon; }

    // One logData row at time t with the measured values given (missing ones 0).
    void addRow(double t, const std::vector<double> &values)
    {
        QStringList names{QStringLiteral("\"Date\""), QStringLiteral("\"Time\"")};
        QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
        QVariantList v{dbase::StoredDate(t), dbase::StoredTime(t)};
        for (int j = 1; j <= gNumberOfParameters; ++j) {
            names << db::quoteIdentifier(dbase::ColumnName(j, gDisplayParameters[j].name));
            marks << QStringLiteral("?");
            v << (j - 1 < int(values.size()) ? values[std::size_t(j - 1)] : 0.0);
        }
        con().execute(QStringLiteral("INSERT INTO \"logData\" (") + names.join(u',') + QStringLiteral(") VALUES (") +
                          marks.join(u',') + u')',
                      v);
    }
    // Rows every `step` seconds from `from` to `to`, both included, value(second) in every column,
    // in one transaction.
    void addRows(double from, double to, int step, const std::function<double(int second)> &value)
    {
        con().begin();
        int n = 0;
        for (double t = from; std::llround(t * 86400) <= std::llround(to * 86400); t = from + seconds(step * ++n))
            addRow(t, std::vector<double>(std::size_t(gNumberOfParameters), value(n * step)));
        con().commit();
    }

    QTemporaryDir dir;
};

} // namespace testing_kora
