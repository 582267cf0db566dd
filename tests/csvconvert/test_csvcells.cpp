// The writer reads each row's date, time and values straight from its record's bytes. Whatever it
// stores must be what the conversion stored when it took every row as the grid's text cells: that
// conversion is kept here as the reference, and both write the same files, compared value by value
// (type and every bit), with the rows passed over and the errors raised.

#include "csvfixture.h"

#include "datafile/dbase.h"

#include <QDate>
#include <QRandomGenerator>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace testing_kora;
using namespace ConvertCSVtoMDB;

namespace reference {

// ---- the conversion of a grid row's text cells, as it stood

int digits(const QString &t, qsizetype from, qsizetype n)
{
    int v = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

int monthOfName(const QString &name)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int m = 0; m < 12; ++m)
        if (name.compare(QLatin1String(names[m]), Qt::CaseInsensitive) == 0)
            return m + 1;
    return 0;
}

[[noreturn]] void typeMismatch(const QString &text)
{
    vb::Raise(vb::ErrTypeMismatch, vb::ErrorText(vb::ErrTypeMismatch) + QStringLiteral(": \"") + text + QLatin1Char('"'),
              QStringLiteral("ConvertCSVtoMDB"));
}

double cellValue(const QString &cell)
{
    bool plain = !cell.isEmpty();
    for (const QChar c : cell) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'+' || u == u'e' || u == u'E')) {
            plain = false;
            break;
        }
    }
    bool ok = false;
    const double v = plain ? cell.toDouble(&ok) : 0;
    return ok ? v : vb::Val(cell);
}

QString storedDate(const QString &text)
{
    if (text.size() == 11 && text[2] == u'-' && text[6] == u'-') {
        const int d = digits(text, 0, 2), y = digits(text, 7, 4);
        const int m = monthOfName(text.mid(3, 3));
        if (d > 0 && y >= 0 && m > 0 && QDate::isValid(y, m, d))
            return QStringLiteral("%1-%2-%3").arg(y, 4, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0'));
    }
    const std::optional<double> v = ReadDateTime(text);
    if (!v)
        typeMismatch(text);
    return vb::FormatDate(std::floor(*v), QStringLiteral("yyyy-mm-dd"));
}

QString storedTime(const QString &text)
{
    if (text.size() == 8 && text[2] == u':' && text[5] == u':') {
        const int h = digits(text, 0, 2), n = digits(text, 3, 2), sec = digits(text, 6, 2);
        if (h >= 0 && h <= 23 && n >= 0 && n <= 59 && sec >= 0 && sec <= 59)
            return text;
    }
    const std::optional<double> v = ReadDateTime(text);
    if (!v)
        typeMismatch(text);
    return vb::TimeText(*v - std::floor(*v));
}

QString nextDateIfTimeWrapped(const QString &time, const QString &previousTime, const QString &runningDate)
{
    if (previousTime.isEmpty())
        return runningDate;
    const auto seconds = [](const QString &t) {
        return vb::CLng(t.mid(0, 2)) * 3600 + vb::CLng(t.mid(3, 2)) * 60 + vb::CLng(t.right(2));
    };
    if (seconds(time) >= seconds(previousTime))
        return runningDate;
    const std::optional<double> d = ReadDateTime(runningDate);
    if (!d)
        typeMismatch(runningDate);
    return vb::DateText(std::floor(*d) + 1);
}

QString shown(const QString &text)
{
    return QLatin1Char('"') + (text.size() > 40 ? text.left(40) + QStringLiteral("...") : text) + QLatin1Char('"');
}

struct Stamp {
    QString date, time;
};

Stamp rowStamp(const CsvGrid &grid, int page, int r, const QStringList &cells, bool hasDate, RunningDate &run)
{
    const auto unreadable = [&](int column, bool date) {
        const QString what = date ? QStringLiteral("Line %1 of the CSV file, column %2 (%3): %4 cannot be read as a date.")
                                  : QStringLiteral("Line %1 of the CSV file, column %2 (%3): %4 cannot be read as a time.");
        return vb::VbError(vb::ErrTypeMismatch,
                           what.arg(QString::number(grid.fileLine(page, r)), QString::number(column + 1),
                                    grid.header(page).value(column), shown(cells.value(column))),
                           QStringLiteral("ConvertCSVtoMDB"));
    };
    Stamp s;
    const int timeColumn = hasDate ? 1 : 0;
    if (hasDate) {
        try {
            s.date = storedDate(cells.value(0));
        } catch (const vb::VbError &) {
            throw unreadable(0, true);
        }
    }
    try {
        s.time = storedTime(cells.value(timeColumn));
    } catch (const vb::VbError &) {
        throw unreadable(timeColumn, false);
    }
    if (!hasDate) {
        const QString date = nextDateIfTimeWrapped(s.time, run.previousTime, run.date);
        s.date = storedDate(date);
        run.date = date;
        run.previousTime = s.time;
    }
    return s;
}

// ---- the two writers over the grid's cells

struct State {
    RunningDate log, summary;
    std::optional<QString> previousComment;
};

QString insertSql(const QString &table, const QStringList &columns)
{
    QStringList names, marks;
    for (const QString &c : columns) {
        names << db::quoteIdentifier(c);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(db::quoteIdentifier(table), names.join(u','), marks.join(u','));
}

int valueColumns(const CsvGrid &grid, int page)
{
    const QStringList &h = grid.header(page);
    const int end = (!h.isEmpty() && h.last() == QLatin1String("TheComment")) ? grid.columnCount() - 1 : grid.columnCount();
    return std::max(0, end - grid.fixedColumns());
}

// A bad row is passed over with its description kept in `bad`.
void writeLog(const CsvGrid &grid, int page, db::Connection &con, State &st, QStringList &bad)
{
    if (page == 0)
        st.log = RunningDate{gJobStartDate, QString(), true};
    const QStringList cols = con.columnNames(QStringLiteral("logData")).mid(3);
    const int values = std::min<int>(valueColumns(grid, page), int(cols.size()));
    db::Statement ins = con.prepare(insertSql(QStringLiteral("logData"), QStringList{"Date", "Time"} + cols.mid(0, values)));
    const bool hasDate = HasDateColumn();
    for (int r = 0; r < grid.rowCount(page); ++r) {
        const QStringList &cells = grid.row(page, r);
        Stamp s;
        try {
            s = rowStamp(grid, page, r, cells, hasDate, st.log);
        } catch (const vb::VbError &e) {
            bad << e.description();
            continue;
        }
        ins.bind(1, s.date);
        ins.bind(2, s.time);
        for (int v = 0; v < values; ++v)
            ins.bind(3 + v, cellValue(cells.value(grid.fixedColumns() + v)));
        ins.execute();
    }
}

void writeSummary(const CsvGrid &grid, int page, db::Connection &con, State &st)
{
    if (page == 0) {
        st.summary = RunningDate{gJobStartDate, QString(), true};
        st.previousComment.reset();
    }
    if (grid.header(page).last() != QLatin1String("TheComment"))
        return;
    const QStringList all = con.columnNames(QStringLiteral("SummaryReport"));
    const QStringList cols = all.mid(2, all.size() - 3);
    const int values = std::min<int>(valueColumns(grid, page), int(cols.size()));
    db::Statement ins = con.prepare(
        insertSql(QStringLiteral("SummaryReport"), QStringList{"Date", "Time"} + cols.mid(0, values) + QStringList{"Comments"}));
    for (int r = 0; r < grid.rowCount(page); ++r) {
        const QStringList &cells = grid.row(page, r);
        Stamp s;
        try {
            s = rowStamp(grid, page, r, cells, HasDateColumn(), st.summary);
        } catch (const vb::VbError &) {
            continue;
        }
        const QString comment = cells.value(grid.columnCount() - 1);
        if ((st.previousComment && comment == *st.previousComment) || comment.trimmed().isEmpty())
            continue;
        st.previousComment = comment;
        ins.bind(1, s.date);
        ins.bind(2, s.time);
        for (int v = 0; v < values; ++v)
            ins.bind(3 + v, cellValue(cells.value(grid.fixedColumns() + v)));
        ins.bind(3 + values, comment);
        ins.execute();
    }
}

} // namespace reference

namespace {

// A value as stored, to the bit.
QString exact(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        return QStringLiteral("real:%1 (%2)").arg(bits, 16, 16, QLatin1Char('0')).arg(d, 0, 'g', 17);
    }
    return QString::fromLatin1(v.typeName()) + u':' + v.toString();
}

QStringList exactRows(const QString &mdb, const QString &table)
{
    db::Connection con;
    con.open(mdb, db::OpenMode::ReadOnly);
    QStringList out;
    for (db::Recordset rs = con.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(db::quoteIdentifier(table))); rs.next();) {
        QStringList v;
        for (int c = 0; c < rs.fieldCount(); ++c)
            v << exact(rs.value(c));
        out << v.join(QStringLiteral(" | "));
    }
    return out;
}

// The outcome of one writer over every page: the error that ended it, if any, and the rows passed over.
struct Outcome {
    QStringList bad;
    int error = 0;
    QString errorText;
};

class CsvCellsTest : public CsvTest {
protected:
    // Writes every page with the writer and with the reference into two new files and expects
    // the same rows in both, the same rows passed over and the same error.
    void expectSameAsReference(const QString &csv)
    {
        loadCsv(csv);
        const QString ours = file(QStringLiteral("ours.mdb")), theirs = file(QStringLiteral("reference.mdb"));
        QFile::remove(ours);
        QFile::remove(theirs);
        for (const QString &mdb : {ours, theirs}) {
            gMDBFileName = mdb;
            ASSERT_TRUE(CreateMDBSchema());
            ASSERT_TRUE(FinishDataFile());
        }

        Outcome mine;
        gMDBFileName = ours;
        try {
            for (int p = 0; p < grid.pageCount(); ++p) {
                const BadRow pass = [&](const QString &d) {
                    mine.bad << d;
                    return true;
                };
                ASSERT_TRUE(WriteLogDataFromGrid(grid, p, {}, pass));
                WriteSummaryFromComments(grid, p);
            }
        } catch (const vb::VbError &e) {
            mine.error = e.number();
            mine.errorText = e.description();
        }

        Outcome ref;
        {
            db::Connection con;
            con.open(theirs, db::OpenMode::ReadWrite);
            // Row by row as it wrote, without waiting for the disk at each.
            con.exec(QStringLiteral("PRAGMA synchronous=OFF"));
            reference::State st;
            try {
                for (int p = 0; p < grid.pageCount(); ++p) {
                    reference::writeLog(grid, p, con, st, ref.bad);
                    reference::writeSummary(grid, p, con, st);
                }
            } catch (const vb::VbError &e) {
                ref.error = e.number();
                ref.errorText = e.description();
            }
        }

        EXPECT_EQ(mine.error, ref.error) << mine.errorText.toStdString() << " / " << ref.errorText.toStdString();
        EXPECT_EQ(mine.errorText, ref.errorText);
        EXPECT_EQ(mine.bad, ref.bad);
        for (const QString &table : {QStringLiteral("logData"), QStringLiteral("SummaryReport")}) {
            const QStringList a = exactRows(ours, table), b = exactRows(theirs, table);
            EXPECT_EQ(a.size(), b.size()) << table.toStdString();
            for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
                EXPECT_EQ(a[i], b[i]) << table.toStdString() << " row " << i + 1;
        }
    }
};

// Cells a value column meets, as the file's bytes (UTF-8 unless said otherwise). None reads only
// with a decimal comma: such a cell beside "1.5" makes a file of two number forms, which is refused.
const char *const kAwkwardCells[] = {
    "1.5", "12.5 bar", " 7", "abc", "", " 1", "1 ", " 1 ", "\t3", "3\t", "+1", "-1", "+-1", "--1", "-+1", "1e5", "1E5", "1e+5",
    "1e-5", "1e", "1e+", "e5", "E", ".5", "5.", "-.5", "+.5", ".", "-", "+", "..5", "1.2.3", "1e5e5", "1 e5", "1e 5", "1d5",
    "1D-2", "1,5,7", "&H1F", "&h1f", "&O17", "&o17", "&H", "&HG", "& H1", "0x1A", "inf", "-inf", "nan", "Infinity", "1_000",
    "-0", "-0.0", "+0", "0e0", "-0e-5", "0.000", "000123", "007.50", "1e308", "1.7976931348623157e308", "-1.7976931348623157e308",
    "1e-400", "-1e-400", "4.9e-324", "2.4703282292062327e-324", "1e-310", "2.2250738585072011e-308", "2.2250738585072014e-308",
    "123456789012345678901234567890", "9007199254740993", "0.1000000000000000055511151231257827", "1.00000000000000011102230246251565404236316680908203125",
    "1e0000000000000000000005", "1e-0000000000000000000005", "99999999999999999999e-20", "\xC2\xA0" "5", "5\xC2\xA0", "\xD9\xA1\xD9\xA2",
    "\xEF\xBC\x91\xEF\xBC\x92", "\xE2\x80\x8B" "1", "12:00", "28-Feb-2024", "\"2.5\"", "\"2\"\"5\"", "\" 3 \"", "\"3\"x", "\"1,5,7\"",
    "\"\"", "\"-0\"", "\"1e5\"", "\"a\r\nb\"", "1\"", "'1'", "1;2", "\x7F" "1",
};

} // namespace

// Each awkward value cell in a value column, bare and quoted, beside dates, times and comments of
// every kind the grid reads, some of them unreadable (those rows are passed over by both).
TEST_F(CsvCellsTest, AwkwardCellsAreStoredAsTheGridsTextGaveThem)
{
    const QStringList dates = {"01-Feb-2024", "2024-02-01", "01/02/2024", "1-feb-24", "01-FEB-2024", "01-Feb-0999", "31-Feb-2024",
                               "01-Feb-2024 12:00:00", " 01-Feb-2024", "x", "", "12:00", "29-Feb-2024"};
    const QStringList times = {"12:00:05", "7:05", " 12:00:05", "12:00:05 PM", "24:00:00", "12:60:00", "12:00:5x",
                               "23:59:59", "00:00:00", "1:2:3", "", "12:00:05 ", "\"12:00:05\""};
    const QStringList comments = {"Trip", "Trip", "", "  ", "Trip", "Circ", "\"a,b\"", "Trip ", "\xC2\xA0", "caf\xC3\xA9", "Circ"};
    QByteArray csv = "Date,Time,P1,P2,P3,TheComment\r\n";
    int n = 0;
    for (const char *cell : kAwkwardCells) {
        const QByteArray c(cell);
        QByteArray quoted = c;
        quoted.replace('"', "\"\"");
        for (int k = 0; k < 2; ++k, ++n)
            csv += dates[n % dates.size()].toUtf8() + ',' + times[n % times.size()].toUtf8() + ',' + c + ",\"" + quoted + "\",2.5," +
                   comments[n % comments.size()].toUtf8() + "\r\n";
    }
    // Short and long rows, and a byte-order mark inside the file.
    csv += "01-Feb-2024,12:00:00,1\r\n01-Feb-2024,12:00:00,1,2,3,c,extra,9\r\n\xEF\xBB\xBF\"01-Feb-2024\",12:00:00,4,5,6,d\r\n";
    expectSameAsReference(writeBytes(QStringLiteral("awkward.csv"), csv));
}

// The same cells in a file that is not UTF-8: its bytes are read as Windows-1252.
TEST_F(CsvCellsTest, Windows1252CellsAreStoredAsTheGridsTextGaveThem)
{
    const char *const cells[] = {"1\xA0", "\xA0" "5", "\x80" "5", "5\x96", "\xB2", "1\xB7" "5", "\x93" "1\x94", "2,5", "\xE9",
                                 "1e5", "-0", "+1", " 7", "&H1F", "\"\x80\"", "12.5 \xB0" "C"};
    QByteArray csv = "Date,Time,P1,P2,TheComment\r\n";
    for (int n = 0; n < int(std::size(cells)); ++n)
        csv += QByteArray("01-Feb-2024,12:00:0") + char('0' + n % 10) + ',' + cells[n] + ",1.5,caf\xE9 " + QByteArray::number(n / 3) +
               "\r\n";
    expectSameAsReference(writeBytes(QStringLiteral("cp1252.csv"), csv));
}

// Without a date column the time cell is the first one; the date runs on from the job start
// date. Awkward times among ordinary ones roll the date over as they did.
TEST_F(CsvCellsTest, TimesWithoutADateColumnAreStoredAsTheGridsTextGaveThem)
{
    const QStringList times = {"23:59:50", "23:59:55", "00:00:05", "00:00:05", "7:05", "12:00:05 PM", "24:00:00", "1:2:3",
                               "x", "23:00:00", "\"01:00:00\"", " 02:00:00", "01:59:59", "0:00:00", "13:00", "12:00:00 AM"};
    QStringList lines;
    int n = 0;
    for (const char *cell : kAwkwardCells)
        lines << times[n++ % times.size()] + u',' + QString::fromUtf8(cell).replace(u'\r', u' ').replace(u'\n', u' ') + QStringLiteral(",3");
    // Every second of a day, in the grid's own form, at a step that visits every digit.
    for (int s = 0; s < 86400; s += 37)
        lines << QStringLiteral("%1:%2:%3,%4").arg(s / 3600, 2, 10, QLatin1Char('0')).arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(s % 60, 2, 10, QLatin1Char('0')).arg(s) + QStringLiteral(",1");
    lines.prepend(QStringLiteral("12:00:00,1,2"));
    gJobStartDate = QStringLiteral("28-Feb-2024");
    expectSameAsReference(writeCsv(QStringLiteral("times.csv"), lines));
}

// Numbers written every way a program writes them, and random runs of the characters a number is
// made of, over several grid pages (a fixed seed, so a failure comes back).
TEST_F(CsvCellsTest, GeneratedNumbersAreStoredAsTheGridsTextGaveThem)
{
    QRandomGenerator rng(20240201);
    const char alphabet[] = "0123456789.+-eE dD&H,\"";
    QByteArray csv = "Date,Time,A,B,C,D,E,F,G,H,I\r\n";
    for (int r = 0; r < 40000; ++r) {
        // From below the smallest Double (and its subnormals) to near the largest.
        const double v = std::ldexp(rng.generateDouble() - 0.5, int(rng.bounded(2100)) - 1080);
        QByteArray random;
        for (int k = int(rng.bounded(12)); k > 0; --k)
            random += alphabet[rng.bounded(int(sizeof alphabet) - 1)];
        random.replace(',', ' ');
        random.replace('"', ' ');
        // The cells most files hold: up to 17 digits with a point somewhere and a sign or none.
        QByteArray decimal;
        for (int k = 1 + int(rng.bounded(17)); k > 0; --k)
            decimal += char('0' + rng.bounded(10));
        if (const int at = int(rng.bounded(int(decimal.size()) + 2)); at <= decimal.size())
            decimal.insert(at, '.');
        static const char *const signs[] = {"", "-", "+"};
        decimal.prepend(signs[rng.bounded(3)]);
        csv += "02-Feb-2024,10:" + QByteArray::number(r / 60 % 60).rightJustified(2, '0') + ':' +
               QByteArray::number(r % 60).rightJustified(2, '0') + ',' + QByteArray::number(v, 'g', 17) + ',' +
               QByteArray::number(v, 'e', int(rng.bounded(20))) + ',' + QByteArray::number(v * 1e-3, 'f', int(rng.bounded(30))) + ',' +
               random + ',' + QByteArray::number(qint64(rng.generate64())) + ',' + QByteArray::number(v, 'g', int(rng.bounded(25))) +
               ",+" + QByteArray::number(std::abs(v), 'E', 3) + ',' + QByteArray::number(-std::abs(v) * 1e-300, 'g', 9) + ',' +
               decimal + "\r\n";
    }
    expectSameAsReference(writeBytes(QStringLiteral("numbers.csv"), csv));
    EXPECT_GT(grid.pageCount(), 1);
}

// A value beyond the range of a Double raises Overflow as it did, after the rows before it.
TEST_F(CsvCellsTest, AValueTooLargeRaisesOverflowAsBefore)
{
    for (const char *cell : {"1e400", "-1e400", "1.7976931348623159e308", "\"1e999\"", "1 e400"}) {
        SCOPED_TRACE(cell);
        expectSameAsReference(writeBytes(QStringLiteral("huge.csv"), QByteArray("Date,Time,P1\r\n01-Feb-2024,12:00:00,1\r\n"
                                                                                  "01-Feb-2024,12:00:01,") +
                                                                       cell + "\r\n01-Feb-2024,12:00:02,3\r\n"));
    }
}

// What the survey counts as cut or as 0, under each number form, is what the writer stores: a cut
// cell keeps a number other than 0 or its whole, a cell counted as 0 is stored as 0, and the
// quick look at common cells agrees with the full reading.
TEST(CellFates, TheSurveyCountsWhatTheWriterStores)
{
    struct Case {
        const char *cell;
        NumberFate point, comma; // with a decimal point; with a decimal comma and a no-break space
    };
    const Case cases[] = {
        {"12", NumberFate::Whole, NumberFate::Whole},
        {"-212.4", NumberFate::Whole, NumberFate::Cut},
        {"212,4", NumberFate::Cut, NumberFate::Whole},
        {"1,500", NumberFate::Whole, NumberFate::Whole},
        {"1,500.25", NumberFate::Whole, NumberFate::Cut},
        {"3\xC2\xA0" "150,25", NumberFate::Cut, NumberFate::Whole},
        {"-3\xC2\xA0" "150", NumberFate::Cut, NumberFate::Whole},
        {"(980.25)", NumberFate::Whole, NumberFate::Zero},
        {"1e3", NumberFate::Whole, NumberFate::Whole},
        {"12.5 bar", NumberFate::Cut, NumberFate::Cut},
        {"7 t", NumberFate::Cut, NumberFate::Cut},
        {"", NumberFate::Zero, NumberFate::Zero},
        {"N/A", NumberFate::Zero, NumberFate::Zero},
        {"#N/A", NumberFate::Zero, NumberFate::Zero},
        {"#DIV/0!", NumberFate::Zero, NumberFate::Zero},
        {"pump off", NumberFate::Zero, NumberFate::Zero},
    };
    const NumberForm comma{',', "\xC2\xA0"};
    // One row per case after a row that shows the comma form's no-break space.
    QStringList lines{"Time;V", "10:00:00;1\xC2\xA0" "234,5"};
    for (const Case &c : cases)
        lines << QStringLiteral("10:00:01;") + QString::fromUtf8(c.cell);
    CellSurvey survey(0, false, false, 2, ';', CodePage::Utf8);
    qint64 pointCut = 0, pointZero = 0, commaCut = 0, commaZero = 0;
    for (qsizetype k = 1; k < lines.size(); ++k)
        survey.take(lines[k].toUtf8(), k + 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(numberFate(c.cell), c.point);
        EXPECT_EQ(numberFate(c.cell, comma), c.comma);
        for (const auto &[form, fate] : {std::pair{NumberForm{}, c.point}, std::pair{comma, c.comma}}) {
            const double v = fieldValue(c.cell, CodePage::Utf8, form);
            if (fate == NumberFate::Zero)
                EXPECT_EQ(v, 0);
            else
                EXPECT_TRUE(fate == NumberFate::Whole || v != 0);
        }
        pointCut += c.point == NumberFate::Cut;
        pointZero += c.point == NumberFate::Zero;
        commaCut += c.comma == NumberFate::Cut;
        commaZero += c.comma == NumberFate::Zero;
    }
    const CellSurvey::Found found = survey.result(CodePage::Utf8);
    EXPECT_EQ(found.commaForm, comma);
    // The first row's "1 234,5" is cut with a point.
    EXPECT_EQ(found.pointChanged.cut, pointCut + 1);
    EXPECT_EQ(found.pointChanged.cutLine, 2);
    EXPECT_EQ(found.pointChanged.zero, pointZero);
    EXPECT_EQ(found.commaChanged.cut, commaCut);
    EXPECT_EQ(found.commaChanged.zero, commaZero);
    EXPECT_EQ(found.commaChanged.zeroText, QStringLiteral("(980.25)"));
    EXPECT_EQ(found.commaChanged.cutText, QStringLiteral("-212.4"));
}

// The survey's quick look at the commonest cells (a minus sign or none, digits, one "." or "," and
// digits) counts what the full reading of each cell says, whatever thousands separator the file
// has shown before them.
TEST(CellFates, CommonCellsAreCountedAsTheirFullReadingSays)
{
    std::vector<std::string> cells{"0",    "-0",    "12",     "1,500",  "1.500", "0,500",  "0.500", "1234,567", "123,45", "-1,234",
                                   "12.5", "-12,5", "999,999", "1000,000", "07,250", "5.",   ",5",    "-",        "1,2,3",  "1.2.3"};
    std::mt19937_64 random(20261216);
    for (int k = 0; k < 4000; ++k) {
        std::string cell = random() % 4 == 0 ? "-" : "";
        for (int d = 1 + int(random() % 6); d > 0; --d)
            cell += char('0' + random() % 10);
        if (const int mark = int(random() % 3); mark > 0) {
            cell += mark == 1 ? '.' : ',';
            for (int d = 1 + int(random() % 5); d > 0; --d)
                cell += char('0' + random() % 10);
        }
        cells.push_back(cell);
    }
    for (const char *shown : {"", "1\xC2\xA0" "234,5", "1.234,5", "1,234.5", "1'234.5", "1 234,5"}) {
        SCOPED_TRACE(shown);
        CellSurvey survey(0, false, false, 2, ';', CodePage::Utf8);
        std::vector<std::string> taken;
        if (*shown)
            taken.push_back(shown);
        taken.insert(taken.end(), cells.begin(), cells.end());
        for (std::size_t k = 0; k < taken.size(); ++k)
            survey.take(QByteArray("10:00:00;") + taken[k].c_str(), qint64(k) + 2);
        const CellSurvey::Found found = survey.result(CodePage::Utf8);
        qint64 pointCut = 0, pointZero = 0, commaCut = 0, commaZero = 0;
        for (const std::string &cell : taken) {
            const NumberFate point = numberFate(cell, found.pointForm), comma = numberFate(cell, found.commaForm);
            pointCut += point == NumberFate::Cut;
            pointZero += point == NumberFate::Zero;
            commaCut += comma == NumberFate::Cut;
            commaZero += comma == NumberFate::Zero;
        }
        EXPECT_EQ(found.pointChanged.cut, pointCut);
        EXPECT_EQ(found.pointChanged.zero, pointZero);
        EXPECT_EQ(found.commaChanged.cut, commaCut);
        EXPECT_EQ(found.commaChanged.zero, commaZero);
    }
}

// Other locales' marks are read in every code page that has them: minus signs, apostrophes between
// thousands, a single-byte page's no-break space, a Cyrillic "Е" before an exponent, a percent.
TEST(CellValues, OtherLocalesMarksAreReadInEachCodePage)
{
    struct Case {
        const char *cell;
        CodePage page;
        NumberForm form;
        double value;
    };
    const NumberForm commaNbsp{',', "\xC2\xA0"}, commaByte{',', "\xA0"}, pointApostrophe{'.', "'"};
    const Case cases[] = {
        {"\xE2\x88\x92" "2,5", CodePage::Utf8, commaNbsp, -2.5},
        {"\xE2\x88\x92" "3\xE2\x80\xAF" "150,5", CodePage::Utf8, NumberForm{',', "\xE2\x80\xAF"}, -3150.5},
        {"\xE2\x88\x92" "2.5", CodePage::Utf8, NumberForm{}, -2.5},
        {"3\xE2\x80\x99" "150.25", CodePage::Utf8, pointApostrophe, 3150.25},
        {"3\x92" "150.25", CodePage::Windows1251, pointApostrophe, 3150.25},
        {"3\x92" "150.25", CodePage::Windows1252, pointApostrophe, 3150.25},
        {"3\x9A" "150,25", CodePage::Koi8R, commaByte, 3150.25},
        {"3\xFF" "150,25", CodePage::Ibm866, commaByte, 3150.25},
        {"1,5\xD0\x95" "3", CodePage::Utf8, commaNbsp, 1500},
        {"1,5\xD0\xB5-3", CodePage::Utf8, commaNbsp, 0.0015},
        {"1,5\xC5" "3", CodePage::Windows1251, commaByte, 1500},
        {"1,5\xE5" "3", CodePage::Koi8R, commaByte, 1500},
        {"1,5\x85" "3", CodePage::Ibm866, commaByte, 1500},
        {"12,5 %", CodePage::Utf8, commaNbsp, 12.5},
        {"12,5\xC2\xA0%", CodePage::Utf8, commaNbsp, 12.5},
        {"12,5\xE2\x80\xAF%", CodePage::Utf8, commaNbsp, 12.5},
        {"12.5%", CodePage::Windows1252, NumberForm{}, 12.5},
        {"12,5\xA0%", CodePage::Windows1251, commaByte, 12.5},
        // Still no number, or only its start.
        {"%", CodePage::Utf8, commaNbsp, 0},
        {"\xE2\x88\x92", CodePage::Utf8, commaNbsp, 0},
        {"\xD0\x95" "3", CodePage::Utf8, commaNbsp, 0},
        {"5 % off", CodePage::Utf8, NumberForm{}, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(fieldValue(c.cell, c.page, c.form), c.value);
    }
}

// A decimal-comma file's common cells are read without rewriting them first: the value is the
// full reading's, to the bit, for every form that is not the plain one.
TEST(CellValues, ShortCellsReadAsTheFullReadingReadsThem)
{
    std::vector<std::string> cells{"212,4", "-212,4", "+3,5", ",5", "5,", "0", "-0", "-0,0", "000123,4500", "123456789012345",
                                   "1234567890123456", "12345678901234,5", "0,1", "1,2,3", "1e3", " 7,5", "7,5 ", "-", "+", ",",
                                   "0,30000000000000004", "999999999999999,9", "12.5", "1.234,5"};
    std::mt19937_64 random(20261215);
    for (int k = 0; k < 20000; ++k) {
        const double x = std::ldexp(double(random() >> 11), -int(random() % 60)) * ((random() & 1) ? -1 : 1);
        std::string text = QByteArray::number(x, 'f', int(random() % 9)).toStdString();
        std::replace(text.begin(), text.end(), '.', ',');
        cells.push_back(text);
    }
    for (const NumberForm &form : {NumberForm{',', "."}, NumberForm{',', "\xC2\xA0"}, NumberForm{',', " "}, NumberForm{'.', "'"}}) {
        for (const std::string &cell : cells) {
            std::string text = cell;
            if (form.decimal == '.')
                std::replace(text.begin(), text.end(), ',', '.');
            double full = 0;
            if (!formNumber(text, form, full))
                full = 0;
            const double v = fieldValue(text, CodePage::Utf8, form);
            ASSERT_EQ(std::bit_cast<quint64>(v), std::bit_cast<quint64>(full)) << text << " as " << form.decimal << form.group;
        }
    }
}
