#pragma once
// Records of the wellsite transfer format (Level 0): a line "&&" opens a record, a line "!!"
// closes it, and each line between is a four-digit item code followed at once by its value.
// Lines end in CR LF, LF alone or CR alone. The reader takes bytes as they come, in any pieces, and hands
// over each whole record; everything it cannot take is counted by kind and never reaches a
// parameter. The reading maker turns a record into one value per device parameter.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Wits {

struct Item {
    int code = 0;   // record type × 100 + item number
    QByteArray value;
};
using Record = std::vector<Item>;

enum class Fault {
    CutShort,      // a record that a new "&&" or the end of the stream broke off before its "!!"
    Garbage,       // a line outside any record
    NoCode,        // a line in a record that does not begin with four digits
    UnknownCode,   // four digits that name no item (record type or item number 00, record 1 above 49)
    NotNumber,     // a mapped item whose value is not a number
    TooManyLines,  // a record longer than kMaxRecordLines lines: cut off there, the rest dropped
    LongLine,      // a line longer than kMaxLineBytes: dropped
    Silence,       // no record for the time-out
    LinkLost,      // a connection that ended under the link (closed, reset, no answer to keepalive)
};
inline constexpr int kFaultKinds = 9;

struct Counts {
    std::int64_t records = 0;
    std::array<std::int64_t, kFaultKinds> faults{};
    std::int64_t &operator[](Fault f) { return faults[std::size_t(f)]; }
    std::int64_t operator[](Fault f) const { return faults[std::size_t(f)]; }
    std::int64_t faultTotal() const;
};

class RecordReader {
public:
    static constexpr int kMaxLineBytes = 256;
    static constexpr int kMaxRecordLines = 1000;

    // Reads the bytes; onRecord gets each whole record (a record cut off at kMaxRecordLines is
    // handed over with the lines it had at its "!!").
    void feed(const QByteArray &bytes, const std::function<void(const Record &)> &onRecord);
    // The stream ended or broke: a record begun is counted cut short.
    void endOfStream();
    void reset();
    Counts &counts() { return m_counts; }
    const Counts &counts() const { return m_counts; }

private:
    void line(const QByteArray &text, const std::function<void(const Record &)> &onRecord);
    QByteArray m_line;
    bool m_lineTooLong = false;
    bool m_inRecord = false;
    bool m_cutOff = false;
    int m_lines = 0;
    Record m_record;
    Counts m_counts;
};

// The record type of a record: that of its first item; 0 for a record without items.
int RecordType(const Record &record);

// One value per device parameter from each record: the item mapped to the parameter sets it; a
// parameter whose item is missing keeps its last value for the hold time, then has none; the
// null value is no value at once. No value is NaN. A parameter fed by an item of another record
// type than the reading's keeps the value its own records last gave for the longer of the hold
// time and otherHoldDays (the link's silence time), as those records come in their own rhythm.
class ReadingMaker {
public:
    // codes[i - 1]: the item code of device parameter i, 0 for none. holdDays: the hold time.
    void configure(const std::vector<int> &codes, double nullValue, double holdDays, int readingType = 1, double otherHoldDays = 0);
    // From the settings: gWitsItem, gWitsNullValue, gWitsHoldSeconds, gWitsReadingRecord,
    // gNumberOfParameters, and the silence time (gTimeOut sampling intervals).
    void configureFromSettings();
    // The record makes a reading: it is of the reading's record type (or has no items).
    bool makesReading(const Record &record) const;
    std::vector<double> take(const Record &record, double now, Counts &counts);
    // A record of another type: its items set their parameters' last values, no reading.
    void note(const Record &record, double now, Counts &counts);
    const std::vector<int> &codes() const { return m_codes; }

private:
    std::vector<int> m_codes;
    std::vector<double> m_last;
    std::vector<double> m_lastTime;
    double m_null = -999.25;
    double m_hold = 0;
    double m_otherHold = 0;
    int m_readingType = 1;
};

// The record the reading processor takes: the time "hh:mm:ss", then each value after
// gDelimiter (an empty field for no value), then gTerminator.
QString ProcessorRecord(const std::vector<double> &values, double now);

// The status-bar text for the counts: the records read and each kind of fault seen.
QString CountsText(const Counts &counts);

// The record sent back to a sender that wants one: "&&", the text, "!!", each line ended CR LF.
QByteArray HeartbeatRecord(const QString &text);

} // namespace Wits
