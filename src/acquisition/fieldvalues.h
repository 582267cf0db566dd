#pragma once
// The value a field of a record gives its device parameter, and what the links' panel says of the
// fields that give none. Every text record (the serial protocols, the intermittent lines, the web
// pages, OPC, WITS) is read here: a field that holds no number, one whose number is followed by
// text that is no unit, and a number that a reading (a Single) cannot hold once its gain and
// offset are applied give no value (NaN in memory, NULL in the file), never 0 and never an error
// box, and acquisition goes on. The panel counts them from the start of acquisition and names the last.

#include "linksilence.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace Acquisition::FieldValues {

enum class Fault {
    None,
    Empty,        // the field is empty
    NoNumber,     // it holds no number
    TextAfter,    // its number is followed by text that is no unit
    Beyond,       // its number is beyond the range of a reading
    BeyondScaled, // its number is beyond the range once gain and offset are applied
};

struct Scaled {
    float value = 0; // NaN without a value
    Fault fault = Fault::None;
};

// Field × gain + offset, worked out in double precision and held as a Single. An empty field has
// no value; it is a fault only where `emptySaid` (a line whose field the device left empty, not a
// source that tells "no value" by an empty field).
Scaled Scale(QStringView field, double gain, double offset, bool emptySaid);

// Sources whose records the program makes itself and which tell "no value" (a WITS item past its
// hold time or a silence, a PLC register that gave nothing, an OPC item that has not reported yet)
// by an empty field: no value, and no fault of the field.
bool EmptyIsNoValue(const QString &protocol);

// The number of a field as a reading holds it before its gain and offset (the instrument's raw
// reading, as the calibration samples it): what Scale gives with a gain of 1 and an offset of 0,
// kept in double precision. NaN, with the fault, when the field gives no value (an empty field
// without a fault where not `emptySaid`, as in Scale).
struct Raw {
    double value = 0;
    Fault fault = Fault::None;
};
Raw RawReading(QStringView field, bool emptySaid = true);

// Why a field gives no value, in the words of the links' panel ("the field "n/a" holds no
// number"); empty for Fault::None.
QString FaultText(Fault fault, QStringView field);

// A value's text as one field of a record, whatever the delimiter: its blanks become
// non-breaking spaces and any delimiter in it the replacement character, so that it is read as
// the number it holds, or as no number, and never splits into fields that move the others.
QString FieldText(QStringView value);

// The field of a value's text in a record the program builds: the number written back in its
// shortest form (any unit left out) when the text is a number, else the text as FieldText gives it.
QString NumberField(QStringView value);

// The faults of one record, noted parameter by parameter, then said together.
class RecordFaults {
public:
    void note(int parameter, Fault fault, QStringView field);
    bool any() const { return !m_texts.isEmpty(); }
    // Counts them and says them in the links' panel for the source.
    void say(LinkSource source, ReadingHost &host);

private:
    QStringList m_texts;
    int m_noNumber = 0, m_textAfter = 0, m_beyond = 0;
};

// The counts begin again (Connect, Start, Resume).
void Reset();

} // namespace Acquisition::FieldValues
