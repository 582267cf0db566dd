#pragma once
// The polled reading cycle: the protocols whose records the program reads or asks for itself
// ("sent when requested", "Data Taker a", "Data Taker b", "S&S DAS 104"). Their serial road
// (serialroad.h) reads the port on the reader thread, sends the requests on its own timer and
// frames the device's lines; here, on the window's thread, each record is taken apart by the
// protocol's parser and processed as the reading processor does a pushed one, at the moment its
// last byte (its last reply) arrived.

#include "readingprocessor.h"
#include "serialroad.h"

#include <QBitArray>
#include <QString>
#include <QStringList>

namespace RecordParsers {

// "sent when requested": the record of one poll: gReadingTime as a day number, then each reply
// after gDelimiter (its line ends taken off; an empty field where the reply gives no value),
// then gTerminator.
void Requested_data(QString &record, const QStringList &replies);
// "Data Taker a": the line as read (up to CR LF or LF CR), cut at gTerminator, checked for its
// delimiters and time; accepted, gTerminator is appended. A line handed over without its end (too
// long) is left as it is.
void DataTaker_a(QString &record);
// "Data Taker b": the block as read (up to CR LF CR LF), turned into a record of its time and
// the value after the delimiter of each line, then checked. A block without its end is left as it
// is.
void DataTaker_b(QString &record);

} // namespace RecordParsers

namespace Acquisition {

// The protocols whose records the program reads or asks for itself on its serial road.
bool PolledProtocol(const QString &protocol);
// The reading timer's period: half a sampling interval, at least 100 ms.
int PolledTickMs();

// A record of a logger or of "S&S DAS 104" as its road framed it, taken apart by the protocol's
// parser and not processed (what the calibration reads).
QString PolledRecord(QString framed);
// Taken apart and processed, at the moment it arrived.
void ProcessPolledRecord(QString framed, ReadingHost &host, const Clock::Arrival &arrival);

// A poll of "sent when requested" read: its record (the parser's, not processed), when it is a
// reading (its last reply came), and what its replies that give no value say.
struct PollReading {
    QString record;           // empty when no reply came
    Clock::Arrival arrival;   // its last reply's
    QStringList faults;       // one for each parameter without a value, named
    bool anyAnswer = false;
    QString lastFault;        // when no reply came: why
    QBitArray quiet;          // the parameters whose field is empty for what `faults` says
};
PollReading ReadPoll(const SerialRoad::Poll &poll);
// The poll processed at the moment of its last reply: a request that was not answered within its
// time-out gives its parameter no value, a reply that came before such a time-out is of an earlier
// interval and gives none either; the links' panel says why, and polling goes on. A poll in which
// no request was answered is no reading (the source's silence is judged as on every road).
void ProcessPoll(const PollReading &poll, int requests, ReadingHost &host);

} // namespace Acquisition
