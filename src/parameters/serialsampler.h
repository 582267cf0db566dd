#pragma once
// Sampling one parameter's raw reading over a serial port of its own, for the two-point
// calibration: a timer-driven state machine. Each tick reads one record of the generic serial
// protocols and takes one sample when its field holds a number (one that gives no value is
// counted); sampling ends after the 15th sample, on stop, when a requested reply does not come in
// time, or after 15 records in a row without a number. Every wait inside a tick ends at the tick's time limit,
// and a tick that falls due while another still waits is skipped.

#include "refusedfields.h"

#include "acquisition/rawfeed.h"

#include <QObject>
#include <QString>

#include <array>

class MSComm;
class VbTimer;

namespace SerialCalibration {

// real = gain × reading + offset through both points; false (nothing set) when the readings
// are equal.
bool TwoPoint(double real1, double reading1, double real2, double reading2, double &gain, double &offset);
// The value field after `entry` others (entry < 0: the first) of a record that starts with a
// time field, and its raw reading, read as the reading processor reads a field; nothing when the
// record holds no terminator.
std::optional<RawFeed::Field> PickField(const QString &record, int entry, const QString &delimiter, const QString &terminator);
// A formatted line (ending CR LF) made into a record: cut before its terminator, checked against
// the learnt length or else the delimiter count, the terminator put back. Empty when dropped.
QString FormattedRecord(QString line, const QString &delimiter, const QString &terminator, int learntLength,
                        int parameterCount);

} // namespace SerialCalibration

class SerialSampler : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxSamples = 15;
    static constexpr int kTickMs = 500;

    // caption titles the error boxes of a tick.
    explicit SerialSampler(const QString &caption, QObject *parent = nullptr);
    ~SerialSampler() override;

    // Starts sampling the value field after `entry` others. For the two serial protocols the
    // port opens with the serial settings; a data link that holds the port gives it up first and
    // gets it back when sampling ends. Raises the port's error (nothing started, link back).
    void start(int entry);
    // Ends the sampling after the tick in progress, or at once when none is.
    void stop();

    bool sampling() const { return m_sampling; }
    bool inTick() const { return m_inTick; }
    int sampleCount() const { return m_SampleCount; }
    double averageReading() const { return m_AverageReading; }
    // The mean as last shown: the reading of the reference once sampling has ended.
    QString shownReading() const { return m_shown; }
    // The fields of the last sampling that gave no value.
    const RefusedFields &refused() const { return m_refused; }
    bool linkReleased() const { return m_linkReleased; }

    MSComm *port() const { return m_port; }
    VbTimer *timer() const { return m_timer; }

signals:
    // The shown mean changed (once per pass while sampling).
    void readingShown(const QString &text);
    void finished();

private:
    void Timer1_Timer();
    void finish();
    void show();
    bool expired() const;
    // One character read into `text`, pumping events while none waits when `pump`; false when
    // nothing came before the time limit.
    bool readChar(QString &text, bool pump);
    void learnLength();
    QString readFormatted();
    QString readRequested();
    void timeOutMessage();
    void giveLinkBack();

    QString m_caption;
    MSComm *m_port = nullptr;
    VbTimer *m_timer = nullptr;
    bool m_sampling = false;
    bool m_inTick = false;
    bool m_StopSampling = false;
    bool m_linkReleased = false;
    int m_entry = -1;
    std::array<double, kMaxSamples + 1> m_Samples{}; // 1..15
    int m_SampleCount = 0;
    double m_AverageReading = 0;
    QString m_shown;
    RefusedFields m_refused;
    qint64 m_tickStartMs = 0;
    qint64 m_limitMs = 0;
};
