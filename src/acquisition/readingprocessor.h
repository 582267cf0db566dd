#pragma once
// The reading processor: one pushed record turns into one reading. It picks the record parser of
// the protocol, scales and smooths the fields, decides whether the reading is taken, and for a
// taken reading evaluates the formula parameters, draws into the graph windows, tests the alarms,
// appends a row to the data file and rolls the recording name over when the graphs have moved to
// a new start time.
//
// It runs on the window thread and never waits for a device: the line of "formatted and at
// regular intervals" is the one the data link delivered. Errors show one box titled "Acquiring
// data ... error": Retry goes on after the failing operation, Cancel drops the rest of the record.

#include "platform/clock.h"

#include <QBitArray>
#include <QString>

#include <functional>

#include <limits>
#include <optional>

namespace Acquisition {

// The toolbar button "RecordToDB": its picture while recording is off, and while it is on.
inline constexpr int kRecordingOffPicture = 12;
inline constexpr int kRecordingOnPicture = 13;

// What the processor needs of the main window; the main window supplies it with every record.
class ReadingHost {
public:
    virtual ~ReadingHost() = default;
    // MainForm.SaveData: readings are being recorded to the data file.
    virtual bool SaveData() const = 0;
    virtual void SetSaveData(bool on) = 0;
    // The picture of the toolbar button "RecordToDB".
    virtual int RecordToDBPicture() const = 0;
    virtual void SetRecordToDBPicture(int picture) = 0;
    // The button "Alarms Triggered" and the toolbar button "Alarms", shown (and enabled) or hidden.
    virtual void ShowAlarmIndicators(bool shown) = 0;
    // The button "Alarms Triggered" alone; the intermittent lines leave the toolbar button be.
    virtual void ShowAlarmButton(bool shown) { ShowAlarmIndicators(shown); }
    // The alarm beep.
    virtual void Beep() = 0;
    // Status-bar panel 1..4.
    virtual void SetStatusPanel(int panel, const QString &text) = 0;
    // The status bar's word on the links: a short text, and the whole text for its tool tip
    // (both empty when every link is well).
    virtual void ShowLinks(const QString &summary, const QString &detail)
    {
        (void)summary;
        (void)detail;
    }
    // The status bar's word on readings that wait for the recording file: a short line, and
    // the whole text for its tool tip (both empty when none wait).
    virtual void ShowRowsWaiting(const QString &line, const QString &detail)
    {
        (void)line;
        (void)detail;
    }
    // The recording file is no longer at its path: `notice` says so and asks whether to choose
    // another file now (Yes: the Record command, and recording goes on in the file chosen). Shown
    // once no reading is in hand, not from inside the reading.
    virtual void OfferAnotherRecordingFile(const QString &notice) { (void)notice; }
    // The View menu's "Summary Report".
    virtual void SetSummaryReportEnabled(bool enabled) = 0;
    // The Record command: leaves the chosen recording name in gRecordFile (empty when cancelled).
    virtual void RecordCommand() = 0;
};

// Takes gValues(i), just scaled, into parameter i's smoothing history and leaves the mean of its
// last gSmoothValue(i) values in its place; a count outside 1..10 raises "Subscript out of range".
// Live readings and played rows share the history.
void SmoothValue(int i);

// The value of formula parameter k, shown as display entry `entry`, for this reading over
// gValues: no value (NaN) when its evaluation raises an error, which the status bar says once
// for each formula until acquisition starts, resumes or connects again, or another file is
// played; no box, so readings go on and Stop can be reached. Whether a value it reads has none
// is the caller's to ask first (Formula::ReadsNoValue).
float FormulaReading(int entry, int k, ReadingHost &host);

// Processes one record that arrived at `arrival` (its reader's stamp); the parser may rewrite it.
void ProcessDataComRecord(QString &record, ReadingHost &host, const Clock::Arrival &arrival);
// A record that arrives now (the program's own records).
void ProcessDataComRecord(QString &record, ReadingHost &host);
// The same with the parser of another road (the polled protocols' own table); `quiet`: device
// parameters whose empty field gives no value without a word of the processor's, their road
// having said why.
void ProcessRecord(QString &record, ReadingHost &host, const Clock::Arrival &arrival, const std::function<void(QString &)> &parse,
                   const QBitArray &quiet = {});
// A faster source's record held as its interval's reading until it is known to be the last is
// taken now (Stop, Pause: the interval ends with the run). Nothing when none is held.
void TakeHeldReading(ReadingHost &host);
// The same, once its interval has ended and no record that may belong to it is on its way.
void TakeHeldReadingWhenDue(ReadingHost &host);
bool ReadingHeld();
// Recording was switched on now: a reading whose record came before is drawn, never recorded.
void RecordingBegins();
// Drops a held reading without taking it (the globals are reset).
void ForgetHeldReading();
// A pushed record taken apart by the parser of gProtocol, as ProcessDataComRecord takes it, and
// not processed.
void ParseRecord(QString &record);

// A reading without values (the source is down): every device parameter has no value, and the
// reading is drawn (empty labels, no line), tested and recorded (NULL) as a taken reading, at
// `at` (now when none is given).
// False when a reading under way (its events run within it) left no room for it now.
bool ProcessNoValueReading(ReadingHost &host, std::optional<Clock::Moment> at = std::nullopt);
// While the protocol's source is down and a reading without values has marked its silence: a
// reading without values for each interval after the last reading that has ended by `now`, each
// under that interval's last moment; none for the interval under way, whose record may still come.
void ProcessSilentIntervals(ReadingHost &host, const Clock::Moment &now);

// Whether the record, as the parser left it, is taken apart: the first gTerminator starts at
// position 10 or later, and it holds a field for every device parameter after the time field.
bool RecordAccepted(const QString &record);

// The recording name after roll-over `counter`: the name without ".mdb" and without the suffix of
// the roll-over before, then "." and the counter in three digits, then ".mdb":
// "well#2.mdb" → "well#2.001.mdb" → "well#2.002.mdb".
QString RollOverName(const QString &recordFile, int counter);

// After a reading's row: the status bar says how many readings wait for the recording file and
// why (a full disk, a lock, a failure, the file no longer at its path), or nothing once none wait;
// when they would take more memory than may be spared, recording stops and says once what was
// kept. Also between readings and after Stop, while rows still wait for the file.
void SayRowsWaiting(ReadingHost &host);

// What the status bar names after a roll-over: while recording, the file that receives the rows
// (the new name takes them only from the next start); otherwise the name recorded into next.
QString CurrentFileText(const ReadingHost &host);

} // namespace Acquisition
