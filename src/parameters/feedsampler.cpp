#include "feedsampler.h"

#include "acquisition/rawfeed.h"
#include "platform/vb.h"
#include "settings/general.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

FeedSampler::FeedSampler(QObject *parent) : QObject(parent), m_silence(new QTimer(this))
{
    m_silence->setSingleShot(true);
    connect(m_silence, &QTimer::timeout, this, [this] {
        m_silentFor = m_silence->interval();
        finish();
    });
}

FeedSampler::~FeedSampler()
{
    // A sampler dropped mid-way still gives the input back.
    if (m_sampling)
        RawFeed::Stop();
}

int FeedSampler::silenceMs()
{
    // The Time Out of the serial settings, in sampling intervals, as a silent link is judged; at
    // least three intervals (a PLC is asked every second one) and three seconds.
    const double interval = gSamplingRate * 86400000.0;
    const double ms = std::isfinite(interval) && interval > 0 ? std::max<double>(gTimeOut, 3) * interval : 0;
    return int(std::clamp(ms, 3000.0, 120000.0));
}

QString FeedSampler::start(int entry)
{
    if (m_sampling)
        return {};
    m_entry = entry;
    m_samples.clear();
    m_shown.clear();
    m_silentFor = 0;
    QPointer<FeedSampler> self(this);
    const QString why = RawFeed::Start([self](const QString &r) {
        if (self)
            self->record(r);
    });
    if (!why.isEmpty())
        return why;
    m_sampling = true;
    m_silence->start(silenceMs());
    return {};
}

void FeedSampler::stop()
{
    if (m_sampling)
        finish();
}

void FeedSampler::record(const QString &record)
{
    if (!m_sampling)
        return;
    std::optional<double> value;
    try {
        value = RawFeed::RawValue(record, m_entry);
    } catch (...) {
        return; // a number beyond a double's range is no reading either
    }
    // A record without a number for the parameter is no sample: never a 0 it did not read.
    if (!value)
        return;
    m_samples.push_back(*value);
    double sum = 0;
    for (double v : m_samples)
        sum += v;
    m_shown = vb::CStr(sum / double(m_samples.size()));
    emit readingShown(m_shown);
    if (int(m_samples.size()) >= kMaxSamples)
        finish();
    else
        m_silence->start(silenceMs());
}

void FeedSampler::finish()
{
    m_silence->stop();
    m_sampling = false;
    RawFeed::Stop();
    emit finished();
}
