// One table of field texts through every reader of a number from a field: the reading processor
// (formatted and requested lines), the intermittent lines, WITS items, a web page's cell, the raw
// feed the calibration samples other inputs by, and the calibration's own samples. Each must give
// a value exactly where the field holds a number a reading can hold, the same value, and none
// elsewhere: never 0 for a text, never the leading digits of a broken number, never +5 for "5-".

#include "processorfixture.h"

#include "acquisition/fieldvalues.h"
#include "acquisition/intermittentrecords.h"
#include "acquisition/rawfeed.h"
#include "acquisition/readingprocessor.h"
#include "acquisition/witsrecords.h"
#include "parameters/serialsampler.h"
#include "settings/general.h"
#include "settings/wits.h"

#include <cfloat>
#include <cmath>
#include <optional>

using namespace testing_kora;

namespace {

struct FieldCase {
    const char16_t *text;
    std::optional<double> value; // the raw reading; nothing for no value
};

// The edge list of the randomized field peers (tests/sim/field_sim.py: its texts, the edge of
// single precision on both sides, the broken forms), with the forms instruments write: the sign
// last, units, padding, a decimal comma, thousands separators.
const FieldCase kFields[] = {
    {u"12.5", 12.5},
    {u" -3 ", -3},
    {u"+0012.50", 12.5},
    {u"-   5.0", -5},
    {u".5", 0.5},
    {u"5.", 5},
    {u"1.5E-03", 1.5e-3},
    {u"-2.5e+02", -250},
    {u"\u00A012.5\u00A0", 12.5},
    {u"12.5 bar", 12.5},
    {u"80 %", 80},
    {u"3.2 m3/h", 3.2},
    {u"5-", -5},
    {u"12.5 -", -12.5},
    {u"007-", -7},
    {u"1.5e3-", -1500},
    {u"5+", 5},
    {u"5- bar", -5},
    {u"3.4028235e38", 3.4028235e38},
    {u"340282346638528859811704183484516925440", 340282346638528859811704183484516925440.0},
    {u"-3.40282347e+38", -3.40282347e+38},
    {u"", std::nullopt},
    {u"   ", std::nullopt},
    {u"n/a", std::nullopt},
    {u"N/A", std::nullopt},
    {u"1,5", std::nullopt},
    {u"1,234.5", std::nullopt},
    {u"1 234.5", std::nullopt},
    {u"abc", std::nullopt},
    {u"inf", std::nullopt},
    {u"-inf", std::nullopt},
    {u"+inf", std::nullopt},
    {u"nan", std::nullopt},
    {u"NaN", std::nullopt},
    {u"Infinity", std::nullopt},
    {u"-Infinity", std::nullopt},
    {u"1.#INF", std::nullopt},
    {u"0x1F", std::nullopt},
    {u"0X7fff", std::nullopt},
    {u"0000abcdef", std::nullopt},
    {u"00ff", std::nullopt},
    {u"ERR", std::nullopt},
    {u"Err:502", std::nullopt},
    {u"#N/A", std::nullopt},
    {u"----", std::nullopt},
    {u"*", std::nullopt},
    {u"?", std::nullopt},
    {u"OFF", std::nullopt},
    {u"null", std::nullopt},
    {u"e5", std::nullopt},
    {u".", std::nullopt},
    {u"-", std::nullopt},
    {u"+", std::nullopt},
    {u"-.", std::nullopt},
    {u"..5", std::nullopt},
    {u"x12.5", std::nullopt},
    {u"0000xyz5.5", std::nullopt},
    {u"12:30", std::nullopt},
    {u"1 2", std::nullopt},
    {u"12.5.3", std::nullopt},
    {u"1e", std::nullopt},
    {u"12.5/3", std::nullopt},
    {u"12.5#", std::nullopt},
    {u"-5-", std::nullopt},
    {u"+5-", std::nullopt},
    {u"5-bar", std::nullopt},
    {u"5 kg-", std::nullopt},
    {u"5--", std::nullopt},
    {u"3.4028236e38", std::nullopt},
    {u"3.40282357e+38", std::nullopt},
    {u"3.4e39", std::nullopt},
    {u"-1e39", std::nullopt},
    {u"1E+300", std::nullopt},
    {u"1e400", std::nullopt},
    {u"999999999999999999999999999999999999999999999", std::nullopt},
};

// What a reading holds for the case: the value at single precision, or NaN.
float reading(const FieldCase &c) { return c.value ? float(*c.value) : std::nanf(""); }

bool same(float got, float want) { return std::isnan(want) ? std::isnan(got) : got == want; }

std::string shown(double v) { return std::isnan(v) ? std::string("no value") : QString::number(v, 'g', 17).toStdString(); }

class FieldReadersTest : public ProcessorTest {
protected:
    // One device parameter at gain 1 and offset 0, ";" between fields, a fresh reading.
    void oneParameter(const QString &protocol, const QString &terminator)
    {
        configure(1);
        gProtocol = protocol;
        gDelimiter = QStringLiteral(";");
        gTerminator = terminator;
        groupAndLoad();
        gValues[1] = 12345; // a value no case gives: what the record leaves is seen
    }
};

} // namespace

TEST_F(FieldReadersTest, EveryReaderGivesAValueExactlyForANumberAReadingCanHold)
{
    for (const FieldCase &c : kFields) {
        const QString field = QString::fromUtf16(c.text);
        SCOPED_TRACE("the field \"" + field.toStdString() + "\" must give " + shown(c.value.value_or(std::nan(""))));
        const float want = reading(c);

        // The reading processor: a line as it comes, parsed by no protocol.
        oneParameter(ProtocolName::SentWhenRequested, QStringLiteral("\r\n"));
        QString record = QStringLiteral("10:00:00;") + field + gTerminator;
        Acquisition::ProcessDataComRecord(record, host);
        EXPECT_TRUE(same(gValues[1], want)) << "reading processor: " << shown(gValues[1]);

        // The intermittent lines.
        oneParameter(ProtocolName::Intermittent, QStringLiteral("\r"));
        gIntermittentCount = 1;
        gIntermittentRecords.ReDim(0, 1);
        gIntermittentRecords[1] = QStringLiteral("13-Dec-2025 10:00:00;") + field + gTerminator;
        Acquisition::IntermittentDataAnalysis(host);
        EXPECT_TRUE(same(gValues[1], want)) << "intermittent line: " << shown(gValues[1]);

        // A WITS item, then the record the link makes of it for the reading processor.
        oneParameter(ProtocolName::WitsLevel0, QStringLiteral("\r\n"));
        Wits::ReadingMaker maker;
        maker.configure({110}, -999.25, 0);
        Wits::Counts counts;
        const std::vector<double> values = maker.take({{110, field.toLatin1()}}, t0, counts);
        ASSERT_EQ(values.size(), 1u);
        record = Wits::ProcessorRecord(values, t0);
        Acquisition::ProcessDataComRecord(record, host);
        EXPECT_TRUE(same(gValues[1], want)) << "WITS item: " << shown(gValues[1]);

        // A web page's cell, as the page reader writes it into its record.
        const Acquisition::FieldValues::Raw cell =
            Acquisition::FieldValues::RawReading(Acquisition::FieldValues::NumberField(field));
        EXPECT_TRUE(same(float(cell.value), want)) << "web page cell: " << shown(cell.value);

        // The raw feed the calibration samples every other input by, and the calibration's own
        // samples of the two serial protocols.
        gProtocol = ProtocolName::AnySerial;
        gDelimiter = QStringLiteral(";");
        gTerminator = QStringLiteral("\r\n");
        gNumberOfParameters = 1;
        record = QStringLiteral("10:00:00;") + field + gTerminator;
        const std::optional<RawFeed::Field> fed = RawFeed::RawField(record, 0);
        ASSERT_TRUE(fed.has_value());
        EXPECT_EQ(fed->text, field);
        EXPECT_TRUE(same(float(fed->raw.value), want)) << "raw feed: " << shown(fed->raw.value);
        EXPECT_EQ(fed->raw.fault == Acquisition::FieldValues::Fault::None, c.value.has_value());
        const std::optional<RawFeed::Field> sampled = SerialCalibration::PickField(record, 0, gDelimiter, gTerminator);
        ASSERT_TRUE(sampled.has_value());
        EXPECT_TRUE(same(float(sampled->raw.value), want)) << "calibration sample: " << shown(sampled->raw.value);
        if (c.value) {
            // The raw reading keeps the field's double, not its Single.
            EXPECT_EQ(sampled->raw.value, *c.value);
        }
    }
}
