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
    TooManyLines,  // a record longer than kMaxRecordLines lines: dropped whole
    LongLine,      // a line longer than kMaxLineBytes: dropped
    Silence,       // no record for the time-out
    LinkLost,      // a connection that ended under the link (closed, reset, no answer to keepalive)
    SetAside,      // a whole record from a server's connection that is not the sender
    Replaced,      // a server's sender whose connection stood, replaced after its silence
    Empty,         // a record that holds no item ("&&" then "!!", or lines that are none): no reading
};
inline constexpr int kFaultKinds = 12;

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

    // Reads the bytes; onRecord gets each whole record that holds an item. A record longer than
    // kMaxRecordLines lines is not whole, and one without any item carries nothing: each is
    // counted and gives nothing.
    void feed(const QByteArray &bytes, const std::function<void(const Record &)> &onRecord);
    // The stream ended or broke: a record begun is counted cut short.
    void endOfStream();
    void reset();
    Counts &counts() { return m_counts; }
    const Counts &counts() const { return m_counts; }
    // The counts so far, which start again from none; the record being read goes on.
    Counts takeCounts();
    // The records begun and not taken whole (cut short or too long) since the reset: a value
    // held from before one of them is no longer the sender's last.
    std::int64_t recordsLost() const { return m_lost; }

private:
    void line(const QByteArray &text, const std::function<void(const Record &)> &onRecord);
    QByteArray m_line;
    bool m_lineTooLong = false;
    bool m_inRecord = false;
    bool m_cutOff = false;
    int m_lines = 0;
    Record m_record;
    Counts m_counts;
    std::int64_t m_lost = 0;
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
    // The record makes a reading: it is of the reading's record type (a record without items is
    // of none).
    bool makesReading(const Record &record) const;
    std::vector<double> take(const Record &record, double now, Counts &counts);
    // A record of another type: its items set their parameters' last values, no reading.
    void note(const Record &record, double now, Counts &counts);
    // Holds nothing from before: the sender's records since were not all taken (one was lost, the
    // connection went, another sender took over).
    void forget();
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

// Which of the connections a server holds is its sender. A connection takes the link only with a
// whole record: one that sends nothing or anything but records (a port scan, a health probe, a
// connection left idle) never does. It takes it when there is no sender, or when the sender has
// given no whole record for the silence time: a sender that hangs with its connection open never
// locks out the next, and two that send at once do not take turns. A record of any other
// connection is set aside. At most kMaxWaiting connections wait beside the sender, and one that
// gives no whole record for kIdleSilences silence times while a sender stands is let go: the time
// no sender stood is no one's idleness (a unit that connected at start may begin just after the
// first). Times are on a steady count of milliseconds; ids are the caller's, new for each
// connection.
class SenderRule {
public:
    static constexpr int kMaxWaiting = 8;
    static constexpr int kIdleSilences = 10;
    enum class Verdict {
        Take,     // the sender's record (a connection that took the link from none, too)
        Replace,  // taken from a connection that replaces a silent sender whose connection stands
        SetAside, // not the sender's
    };

    void reset(qint64 silenceMs);
    void setSilenceMs(qint64 ms) { m_silenceMs = ms; }
    // A new connection. When more than kMaxWaiting wait, the one to let go (forgotten here), never
    // the sender: the one longest without a whole record, if for kIdleSilences silence times (while
    // a sender stands, of its time; without one, a room full of quiet connections must still let
    // the next in); else the newest that gave none, the newcomer; else the one longest without a
    // record. 0 when none.
    int opened(int id, qint64 nowMs);
    Verdict record(int id, qint64 nowMs);
    // The connection's end has come (its last bytes may still be read): it holds no place in the
    // room, and is never let go; its records are judged until closed.
    void ended(int id);
    void closed(int id, qint64 nowMs);
    // The connections that hold a place beside the sender.
    int waiting() const;
    // While a sender stands, the connections waiting without a whole record for kIdleSilences
    // silence times of a sender standing, forgotten here.
    std::vector<int> idle(qint64 nowMs);
    int sender() const { return m_sender; }

private:
    struct Connection {
        int id = 0;
        qint64 since = 0; // its last whole record, or when it connected
        qint64 without = 0; // withoutSender(since)
        bool recorded = false;
        qint64 order = 0; // of opening
        bool ended = false;
    };
    std::vector<Connection>::iterator find(int id);
    // The time no sender stood, in all, up to now.
    qint64 withoutSender(qint64 nowMs) const { return m_withoutMs + (m_sender == 0 ? nowMs - m_withoutFrom : 0); }
    // How long a connection has given no whole record while a sender stood.
    qint64 idleBesideSender(const Connection &c, qint64 nowMs) const { return nowMs - c.since - (withoutSender(nowMs) - c.without); }
    void setSender(int id, qint64 nowMs);
    std::vector<Connection> m_connections;
    int m_sender = 0;
    qint64 m_withoutMs = 0;   // no sender stood, before m_withoutFrom
    qint64 m_withoutFrom = 0; // the sender went (while none stands)
    qint64 m_opened = 0;
    qint64 m_silenceMs = 1000;
};

// The record the reading processor takes: the time "hh:mm:ss" (the second of now, cut), then
// each value after gDelimiter (an empty field for no value), then gTerminator.
QString ProcessorRecord(const std::vector<double> &values, double now);

// The status-bar text for the counts: the records read and each kind of fault seen.
QString CountsText(const Counts &counts);

// The record sent back to a sender that wants one: "&&", the text, "!!", each line ended CR LF.
QByteArray HeartbeatRecord(const QString &text);

} // namespace Wits
