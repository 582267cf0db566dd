#pragma once
// One record parser per pushed protocol. Each checks a record against its protocol's line format
// and leaves in the text what the reading processor splits next: a time field, then one field per
// device parameter, separated by gDelimiter. A checking parser accepts a record by appending a
// terminator and rejects it by appending none; the processor takes a record only when the first
// gTerminator in it starts at position 10 or later.
//
// Errors are trapped as every event handler traps them (Retry goes on with the next step, Cancel
// leaves the parser with the record as it stands).

#include <QString>

#include <cstdint>

class MSComm;

namespace RecordParsers {

// Removes every NUL character; the record holds the cleaned text afterwards and it is returned.
QString CleanUp(QString &strX);

// "formatted and at regular intervals". With a port, the line is read from it one character at a
// time, without letting window events run, until it ends in CR LF or LF CR; a line that does not
// end within gTimeOut sampling intervals leaves an empty record. Without a port, the record is
// the line the data link delivered, ending in its terminator; it is checked as the same line read
// from the port would be (its text, then CR LF), and while gFormattedLineLength is 0 (not measured
// since the start) the first line with well-formed fields sets it.
void NationalOilWell(QString &record, MSComm *port);
// "National Oil Well PLC": every record is accepted; sets gFormattedLineLength.
void NOWPLC(QString &record);
// "S&S DAS 104": the record is the text after a CR up to and with the next CR, as the line's
// serial road frames it; NULs removed, nothing checked and nothing appended.
void Stewart_stevenson(QString &record);
// The maker's boards, and the two web-page protocols: delimiter count, the same length as the
// record before, time field; checked without the terminator the record may end in, which a
// rejected record loses.
void Tervo_ver_3(QString &record);
void KVSHoneywellEZtrend(QString &record);
// The delimiters of the last record these two refused for their count (-1 when the last one
// they checked had as many as there are device parameters).
int RefusedDelimiterCount();
// The length of the last blank-delimited formatted line refused for not having the length measured
// since the start (gFormattedLineLength); -1 when the last line checked was not refused for it.
int RefusedLineLength();
// Whether the last formatted line taken was found after a fragment of a line the device broke off,
// which was set aside; asking clears it.
bool FragmentSetAside();
// "Any Serial Data": NULs removed, nothing checked.
void AnySerialData(QString &record);

// Where `what` (not empty) first starts in text, -1 nowhere; QString::indexOf's answer, found by
// the vectorised search for its first character (a record's terminator sits at its end, where the
// general search of a two-character text costs a dozen instructions a character).
qsizetype FirstIndexOf(QStringView text, QStringView what);
// Occurrences of the delimiter, each search starting one character after the last find.
int DelimiterCount(QStringView text, QStringView delimiter);
// "hh:mm:ss" at the start of the text.
bool TimeFieldValid(const QString &text);

// The length of the last record the board and web-page parsers were given (0 at start-up).
std::int32_t LastRecordLength();

// Back to process start.
void resetGlobals();

} // namespace RecordParsers
