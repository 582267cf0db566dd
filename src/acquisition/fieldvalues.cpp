/*
 * Reads the fields of a record into values or faults, and adds the faults up for the links' panel.
 * Scale makes the decision for one field, and RawReading goes through it so that both refuse the
 * same fields. During a record, faults gather in a RecordFaults through note; say then adds them
 * to one set of running totals, which last until Reset, and passes the new summary on. FieldText
 * and NumberField work the other way, preparing text for a record so that it can be split and read
 * back here.
 */
#include "fieldvalues.h"

#include "platform/fieldnumber.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace Acquisition::FieldValues {

namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
// The longest piece of a field the panel quotes.
constexpr qsizetype kQuoted = 40;

struct Counts {
    qint64 noNumber = 0, textAfter = 0, beyond = 0;
    QString last; // the faults of the last record that had any
    qint64 total() const { return noNumber + textAfter + beyond; }
};

Counts &counts()
{
    // Built at the first call and then shared by every RecordFaults, whatever its source, so the
    // totals outlive the record that added to them.
    static Counts c;
    return c;
}

QString quoted(QStringView field)
{
    QString t = field.trimmed().toString();
    // Line ends and NULs would break the panel's line.
    for (QChar &c : t)
        if (c.unicode() < 0x20)
            c = u' ';
    // A longer field keeps its first 40 characters and gains an ellipsis, so the result has at
    // most 41.
    if (t.size() > kQuoted)
        t = t.left(kQuoted) + QChar(0x2026);
    return t;
}

} // namespace

Scaled Scale(QStringView field, double gain, double offset, bool emptySaid)
{
    const FieldNumber::Reading r = FieldNumber::Read(field);
    switch (r.kind) {
    case FieldNumber::Kind::Empty: return {kNoValue, emptySaid ? Fault::Empty : Fault::None};
    case FieldNumber::Kind::NoNumber: return {kNoValue, Fault::NoNumber};
    case FieldNumber::Kind::TextAfter: return {kNoValue, Fault::TextAfter};
    case FieldNumber::Kind::Number: break;
    }
    // The reading holds the scaled value: a number beyond a Single that its gain brings back
    // within is a value.
    const double scaled = r.value * gain + offset;
    // The raw number decides which fault is told. With a gain of 10 and no offset, 1e38 fits but
    // gives 1e39, so it is BeyondScaled; 1e39 with a gain of 1 is Beyond. With a gain of 0.001,
    // 1e39 gives 1e36 and is accepted.
    if (!FieldNumber::FitsSingle(scaled))
        return {kNoValue, FieldNumber::FitsSingle(r.value) ? Fault::BeyondScaled : Fault::Beyond};
    return {float(scaled), Fault::None};
}

bool EmptyIsNoValue(const QString &protocol)
{
    return protocol == ProtocolName::WitsLevel0 || ProtocolName::IsModbus(protocol) || protocol == ProtocolName::OpcServer;
}

Raw RawReading(QStringView field, bool emptySaid)
{
    const Scaled v = Scale(field, 1, 0, emptySaid);
    if (std::isnan(v.value))
        return {std::numeric_limits<double>::quiet_NaN(), v.fault};
    // Read again because Scale has already rounded its result to a Single; this keeps the digits
    // of the double.
    return {FieldNumber::Read(field).value, Fault::None};
}

QString FaultText(Fault fault, QStringView field)
{
    switch (fault) {
    case Fault::None: break;
    case Fault::Empty: return getmsg(QStringLiteral("the field is empty"), 32307);
    case Fault::NoNumber: return getmsg(QStringLiteral("the field \"%1\" holds no number"), 32306).arg(quoted(field));
    case Fault::TextAfter: return getmsg(QStringLiteral("the field \"%1\" has text after its number"), 32308).arg(quoted(field));
    case Fault::Beyond: return getmsg(QStringLiteral("%1 is beyond the range of a reading"), 32309).arg(quoted(field));
    case Fault::BeyondScaled:
        return getmsg(QStringLiteral("%1 is beyond the range of a reading once its gain and offset are applied"), 32310)
            .arg(quoted(field));
    }
    return {};
}

QString FieldText(QStringView value)
{
    // Blanks (line ends too) stay blanks to the reading of the field, and split nothing.
    QString t = value.toString();
    // Blanks go first: a delimiter that is itself a blank is gone before the marks are looked for,
    // so it leaves a space within the field and not a replacement character.
    for (QChar &c : t)
        if (FieldNumber::IsBlank(c))
            c = QChar(0x00A0);
    // A delimiter or terminator made of other characters is no part of a number or a unit.
    for (const QString &mark : {gDelimiter, gTerminator})
        if (!mark.isEmpty() && t.contains(mark))
            t.replace(mark, QString(QChar(0xFFFD)));
    return t;
}

QString NumberField(QStringView value)
{
    const FieldNumber::Reading r = FieldNumber::Read(value);
    // An infinite value is not written as a number; it falls through to FieldText and keeps its
    // own text.
    if (r.kind == FieldNumber::Kind::Number && std::isfinite(r.value))
        return vb::CStr(r.value);
    if (r.kind == FieldNumber::Kind::Empty)
        return QString();
    return FieldText(value.trimmed());
}

void RecordFaults::note(int parameter, Fault fault, QStringView field)
{
    switch (fault) {
    // Returning before any text is added keeps any() false for a record without faults, so callers
    // may note every field.
    case Fault::None: return;
    case Fault::Empty:
    case Fault::NoNumber: ++m_noNumber; break;
    case Fault::TextAfter: ++m_textAfter; break;
    case Fault::Beyond:
    case Fault::BeyondScaled: ++m_beyond; break;
    }
    // The bounds are tested before the array is read; a parameter outside them, or one without a
    // name, is told by its number.
    const QString name = parameter >= 1 && parameter <= gParameters.UBound() && !gParameters[parameter].name.isEmpty()
                             ? gParameters[parameter].name
                             : QString::number(parameter);
    m_texts << QStringLiteral("%1: %2").arg(name, FaultText(fault, field));
}

void RecordFaults::say(LinkSource source, ReadingHost &host)
{
    if (!any())
        return;
    Counts &c = counts();
    c.noNumber += m_noNumber;
    c.textAfter += m_textAfter;
    c.beyond += m_beyond;
    c.last = m_texts.join(QStringLiteral("; "));
    QStringList kinds;
    if (c.noNumber > 0)
        kinds << getmsg(QStringLiteral("%1 held no number"), 32302).arg(c.noNumber);
    if (c.textAfter > 0)
        kinds << getmsg(QStringLiteral("%1 had text after the number"), 32303).arg(c.textAfter);
    if (c.beyond > 0)
        kinds << getmsg(QStringLiteral("%1 beyond the range of a reading"), 32304).arg(c.beyond);
    const QString name = LinkSourceName(source);
    const QString summary = getmsg(QStringLiteral("%1: %2 fields without value"), 32300).arg(name).arg(c.total());
    // The field texts go in with the last arg call, so a percent sign sent by the device is not
    // taken for a placeholder.
    const QString detail =
        getmsg(QStringLiteral("%1 has sent %2 fields that give no value since acquisition started (%3): their parameters "
                              "have no value in those readings, and acquisition goes on. The last: %4"),
               32301)
            .arg(name)
            .arg(c.total())
            .arg(kinds.join(QStringLiteral(", ")), c.last);
    SourceFieldFaults(source, summary, detail, host);
    // Emptied once counted, so a second say on the same object adds nothing.
    m_texts.clear();
    m_noNumber = m_textAfter = m_beyond = 0;
}

void Reset() { counts() = Counts(); }

} // namespace Acquisition::FieldValues
