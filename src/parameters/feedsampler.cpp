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
    m_refused.reset();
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
    const std::optional<RawFeed::Field> field = RawFeed::RawField(record, m_entry);
    // A record its parser refuses has no field for the parameter: the parsers say their own faults.
    if (!field)
        return;
    // A field without a number is no sample, never a 0 it did not read; it is counted and said.
    if (field->raw.fault != Acquisition::FieldValues::Fault::None) {
        m_refused.note(field->raw.fault, field->text);
        if (m_refused.inARow() >= kMaxSamples)
            finish();
        return;
    }
    // The source said it has no value (a silence, an item not reported): nothing came.
    if (std::isnan(field->raw.value))
        return;
    m_refused.sampleTaken();
    const double value = field->raw.value;
    m_samples.push_back(value);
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
