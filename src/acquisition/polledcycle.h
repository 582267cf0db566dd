#pragma once
// The polled reading cycle: each tick of the reading timer reads, or asks for, one record over
// the serial-port control and processes it as the reading processor does a pushed one. The
// request and logger readers of the polled protocols are here too.

#include "readingprocessor.h"

#include <QString>

class MSComm;

namespace RecordParsers {

// "sent when requested": sends each device parameter's request and reads its reply up to LF;
// the record is the reading time as a day number, then each reply after gDelimiter, then
// gTerminator. A reply that does not come within gTimeOut sampling intervals of the start of
// the poll sets gTimedOut, says so once and leaves the record empty; while gTimedOut is set
// nothing is sent.
void Requested_data(QString &record, MSComm *port);
// "Data Taker a": one line up to CR LF (or LF CR), checked for its delimiters and time.
void DataTaker_a(QString &record, MSComm *port);
// "Data Taker b": one block up to CR LF CR LF, turned into a record of its time and the value
// after the delimiter of each line, then checked.
void DataTaker_b(QString &record, MSComm *port);

} // namespace RecordParsers

namespace Acquisition {

// The protocols whose records the program reads or asks for itself on the reading timer.
bool PolledProtocol(const QString &protocol);
// The reading timer's period: half a sampling interval, at least 100 ms.
int PolledTickMs();

// One tick of the reading timer.
void Timer1_Timer(ReadingHost &host, MSComm *port);
// The record one tick reads or asks for, taken apart and not processed.
void PollRecord(QString &record, MSComm *port);

} // namespace Acquisition
