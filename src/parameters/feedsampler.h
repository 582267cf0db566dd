#pragma once
// Sampling one parameter's raw reading from the input in use, whatever it is (WITS, Modbus, web
// pages, OPC, the data link, polled and intermittent lines), for the two-point calibration: each
// record the input delivers that holds a number for the parameter is one sample, up to 15; a
// record whose field gives no value is none, and is counted. Sampling ends after the 15th sample,
// on stop, when no sample has come for the silence time, or after 15 records in a row without one.

#include "refusedfields.h"

#include <QObject>
#include <QString>

#include <vector>

class QTimer;

class FeedSampler : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxSamples = 15;

    explicit FeedSampler(QObject *parent = nullptr);
    ~FeedSampler() override;

    // Starts sampling the raw value of device parameter `entry` (0-based; below 0 the first).
    // Empty when started; otherwise why the input can give no readings (nothing started).
    QString start(int entry);
    // Ends the sampling with the samples taken.
    void stop();

    bool sampling() const { return m_sampling; }
    int sampleCount() const { return int(m_samples.size()); }
    // The mean of the samples as shown: the reference's reading. Empty when none came.
    QString shownReading() const { return m_shown; }
    // The last sampling ended because nothing came for this long (milliseconds); 0 otherwise.
    qint64 silentFor() const { return m_silentFor; }
    // The fields of the last sampling that gave no value.
    const RefusedFields &refused() const { return m_refused; }
    // How long it waits for the next sample.
    static int silenceMs();

signals:
    // The shown mean changed.
    void readingShown(const QString &text);
    void finished();

private:
    void record(const QString &record);
    void finish();

    QTimer *m_silence = nullptr;
    bool m_sampling = false;
    int m_entry = -1;
    std::vector<double> m_samples;
    QString m_shown;
    qint64 m_silentFor = 0;
    RefusedFields m_refused;
};
