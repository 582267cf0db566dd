#include "witsrecords.h"

#include "platform/clock.h"
#include "platform/fieldnumber.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "settings/wits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Wits {

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The line so far is "!!", leading blanks and NUL bytes aside.
bool closesRecord(const QByteArray &line)
{
    qsizetype k = 0;
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t' || line[k] == '\0' || line[k] == '\r'))
        ++k;
    return line.size() - k == 2 && line[k] == '!' && line[k + 1] == '!';
}

// An item's value read as every field of a reading is read: a number (its unit or a sign written
// last taken as they are), never the leading digits of a text that is none.
bool readNumber(const QByteArray &text, double &out)
{
    const FieldNumber::Reading r = FieldNumber::Read(QString::fromLatin1(text));
    if (r.kind != FieldNumber::Kind::Number || !std::isfinite(r.value))
        return false;
    out = r.value;
    return true;
}

// The null value of the settings, as typed: a plain C-locale number.
bool readSetting(const QByteArray &text, double &out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

} // namespace

std::int64_t Counts::faultTotal() const
{
    std::int64_t n = 0;
    for (std::int64_t f : faults)
        n += f;
    return n;
}

void RecordReader::reset()
{
    m_line.clear();
    m_lineTooLong = false;
    m_inRecord = false;
    m_cutOff = false;
    m_lines = 0;
    m_record.clear();
    m_counts = Counts();
    m_lost = 0;
}

Counts RecordReader::takeCounts() { return std::exchange(m_counts, Counts()); }

void RecordReader::endOfStream()
{
    if (m_inRecord && !m_cutOff) {
        ++m_counts[Fault::CutShort];
        ++m_lost;
    }
    m_inRecord = false;
    m_cutOff = false;
    m_record.clear();
    m_line.clear();
    m_lineTooLong = false;
}

void RecordReader::feed(const QByteArray &bytes, const std::function<void(const Record &)> &onRecord)
{
    for (const char c : bytes) {
        // CR, LF and CR LF each end a line; the empty line between CR and LF carries nothing.
        if (c == '\n' || c == '\r') {
            if (m_lineTooLong)
                ++m_counts[Fault::LongLine];
            else
                line(m_line, onRecord);
            m_line.clear();
            m_lineTooLong = false;
            continue;
        }
        if (m_lineTooLong)
            continue;
        if (m_line.size() >= kMaxLineBytes) {
            // The line is dropped whole: a value cut short could be read as another number.
            m_lineTooLong = true;
            m_line.clear();
            continue;
        }
        m_line.append(c);
        // Some senders end a record with "!!" and no line end, the next "&&" right after it: the
        // record ends there rather than running into the next one.
        if (c == '!' && m_inRecord && closesRecord(m_line)) {
            line(m_line, onRecord);
            m_line.clear();
        }
    }
}

void RecordReader::line(const QByteArray &raw, const std::function<void(const Record &)> &onRecord)
{
    QByteArray text = raw;
    // NUL bytes and blanks around a line carry nothing.
    text.replace('\0', QByteArray());
    QByteArray t = text.trimmed();
    // A line broken off where the sender began anew: the "&&" that ends it opens the next record,
    // and what stood before it is a fragment of the record (or of a line) that was cut.
    if (t.size() > 2 && t.endsWith("&&")) {
        if (m_inRecord && !m_cutOff) {
            ++m_counts[Fault::CutShort];
            ++m_lost;
        } else if (!m_inRecord) {
            ++m_counts[Fault::Garbage];
        }
        m_inRecord = false;
        t = "&&";
    }
    if (t == "&&") {
        // A record already counted too long is not counted again as cut short.
        if (m_inRecord && !m_cutOff) {
            ++m_counts[Fault::CutShort];
            ++m_lost;
        }
        m_inRecord = true;
        m_cutOff = false;
        m_lines = 0;
        m_record.clear();
        return;
    }
    if (t == "!!") {
        if (!m_inRecord) {
            ++m_counts[Fault::Garbage];
            return;
        }
        m_inRecord = false;
        // A record cut off at its line limit is not the record that was sent: it gives nothing.
        if (std::exchange(m_cutOff, false)) {
            m_record.clear();
            return;
        }
        // Nor is one without any item a reading: it would repeat the values held from the
        // record before as new, and stand in the way of the next.
        if (m_record.empty()) {
            ++m_counts[Fault::Empty];
            return;
        }
        ++m_counts.records;
        onRecord(m_record);
        m_record.clear();
        return;
    }
    if (!m_inRecord) {
        if (!t.isEmpty())
            ++m_counts[Fault::Garbage];
        return;
    }
    if (t.isEmpty())
        return;
    if (m_cutOff)
        return;
    if (++m_lines > kMaxRecordLines) {
        ++m_counts[Fault::TooManyLines];
        ++m_lost;
        m_cutOff = true;
        m_record.clear();
        return;
    }
    if (t.size() < 4 || !isDigit(t[0]) || !isDigit(t[1]) || !isDigit(t[2]) || !isDigit(t[3])) {
        ++m_counts[Fault::NoCode];
        return;
    }
    const int code = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    if (code / 100 == 0 || code % 100 == 0 || !KnownCode(code)) {
        ++m_counts[Fault::UnknownCode];
        return;
    }
    m_record.push_back({code, t.mid(4)});
}

int RecordType(const Record &record) { return record.empty() ? 0 : record.front().code / 100; }

void ReadingMaker::configure(const std::vector<int> &codes, double nullValue, double holdDays, int readingType, double otherHoldDays)
{
    m_codes = codes;
    m_last.assign(codes.size(), kNoValue);
    m_lastTime.assign(codes.size(), 0.0);
    m_null = nullValue;
    m_hold = holdDays;
    m_readingType = readingType;
    m_otherHold = std::max(holdDays, otherHoldDays);
}

void ReadingMaker::configureFromSettings()
{
    std::vector<int> codes;
    for (int i = 1; i <= gNumberOfParameters; ++i)
        codes.push_back(ParseCode(gWitsItem[i]).value_or(0));
    double null = -999.25;
    if (!readSetting(gWitsNullValue.toLatin1(), null))
        null = -999.25;
    const int type = gWitsReadingRecord >= 1 && gWitsReadingRecord <= 99 ? gWitsReadingRecord : 1;
    const double silenceDays = double(std::max<int>(1, gTimeOut)) * gSamplingRate;
    configure(codes, null, std::max(0, gWitsHoldSeconds) / 86400.0, type, std::isfinite(silenceDays) ? silenceDays : 0.0);
}

bool ReadingMaker::makesReading(const Record &record) const
{
    const int type = RecordType(record);
    return type != 0 && type == m_readingType;
}

void ReadingMaker::note(const Record &record, double now, Counts &counts)
{
    for (std::size_t k = 0; k < m_codes.size(); ++k) {
        const int code = m_codes[k];
        const Item *found = nullptr;
        for (const Item &item : record)
            if (item.code == code)
                found = &item;
        if (code == 0 || !found)
            continue;
        double v = 0;
        if (!readNumber(found->value, v)) {
            ++counts[Fault::NotNumber];
            m_last[k] = kNoValue;
        } else {
            m_last[k] = v == m_null ? kNoValue : v;
            m_lastTime[k] = now;
        }
    }
}

void ReadingMaker::forget() { m_last.assign(m_codes.size(), kNoValue); }

std::vector<double> ReadingMaker::take(const Record &record, double now, Counts &counts)
{
    std::vector<double> values(m_codes.size(), kNoValue);
    for (std::size_t k = 0; k < m_codes.size(); ++k) {
        const int code = m_codes[k];
        if (code == 0)
            continue;
        // The last of the code's lines in the record counts.
        const Item *found = nullptr;
        for (const Item &item : record)
            if (item.code == code)
                found = &item;
        if (!found) {
            const double hold = code / 100 == m_readingType ? m_hold : m_otherHold;
            if (!std::isnan(m_last[k]) && now - m_lastTime[k] <= hold)
                values[k] = m_last[k];
            else
                m_last[k] = kNoValue;
            continue;
        }
        double v = 0;
        if (!readNumber(found->value, v)) {
            ++counts[Fault::NotNumber];
            m_last[k] = kNoValue;
            continue;
        }
        if (v == m_null) {
            m_last[k] = kNoValue;
            continue;
        }
        values[k] = v;
        m_last[k] = v;
        m_lastTime[k] = now;
    }
    return values;
}

void SenderRule::reset(qint64 silenceMs)
{
    m_connections.clear();
    m_sender = 0;
    m_withoutMs = m_withoutFrom = 0;
    m_opened = 0;
    m_silenceMs = silenceMs;
}

std::vector<SenderRule::Connection>::iterator SenderRule::find(int id)
{
    return std::find_if(m_connections.begin(), m_connections.end(), [id](const Connection &c) { return c.id == id; });
}

void SenderRule::setSender(int id, qint64 nowMs)
{
    if (m_sender == 0 && id != 0)
        m_withoutMs += nowMs - m_withoutFrom;
    else if (m_sender != 0 && id == 0)
        m_withoutFrom = nowMs;
    m_sender = id;
}

int SenderRule::opened(int id, qint64 nowMs)
{
    m_connections.push_back({id, nowMs, withoutSender(nowMs), false, ++m_opened});
    if (waiting() <= kMaxWaiting)
        return 0;
    // First one that has given no record for the idle limit, the oldest, so a room full of idle
    // connections locks out no sender for longer; a sender replaced and hung (or half-open after
    // its peer started again) among them. Then the newest that never sent (the newcomer itself),
    // so a flood never pushes out one that came before it: a sender that has not begun yet, or a
    // replaced one that only paused, whose records are set aside and counted rather than lost
    // unseen. One that sends goes last.
    const qint64 limit = qint64(kIdleSilences) * m_silenceMs;
    const bool standing = m_sender != 0;
    const auto rank = [&](const Connection &c) {
        if ((standing ? idleBesideSender(c, nowMs) : nowMs - c.since) >= limit)
            return std::pair(0, c.since);
        return c.recorded ? std::pair(2, c.since) : std::pair(1, -c.order);
    };
    auto out = m_connections.end();
    for (auto c = m_connections.begin(); c != m_connections.end(); ++c)
        if (c->id != m_sender && !c->ended && (out == m_connections.end() || rank(*c) < rank(*out)))
            out = c;
    const int let = out->id;
    m_connections.erase(out);
    return let;
}

SenderRule::Verdict SenderRule::record(int id, qint64 nowMs)
{
    const auto c = find(id);
    if (c == m_connections.end())
        return Verdict::SetAside;
    c->recorded = true;
    c->since = nowMs;
    c->without = withoutSender(nowMs);
    if (id == m_sender)
        return Verdict::Take;
    const auto sender = find(m_sender);
    if (sender == m_connections.end()) {
        setSender(id, nowMs);
        return Verdict::Take;
    }
    if (nowMs - sender->since < m_silenceMs)
        return Verdict::SetAside;
    setSender(id, nowMs);
    return Verdict::Replace;
}

void SenderRule::ended(int id)
{
    if (const auto c = find(id); c != m_connections.end())
        c->ended = true;
}

int SenderRule::waiting() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [this](const Connection &c) { return c.id != m_sender && !c.ended; }));
}

void SenderRule::closed(int id, qint64 nowMs)
{
    const auto c = find(id);
    if (c != m_connections.end())
        m_connections.erase(c);
    if (id == m_sender)
        setSender(0, nowMs);
}

std::vector<int> SenderRule::idle(qint64 nowMs)
{
    std::vector<int> out;
    // Without a sender, any of them may be the one that starts sending (the cap bounds them); once
    // one stands, the others are given the idle limit from then.
    if (m_sender == 0)
        return out;
    const qint64 limit = qint64(kIdleSilences) * m_silenceMs;
    for (auto c = m_connections.begin(); c != m_connections.end();) {
        if (c->id != m_sender && !c->ended && idleBesideSender(*c, nowMs) >= limit) {
            out.push_back(c->id);
            c = m_connections.erase(c);
        } else {
            ++c;
        }
    }
    return out;
}

QString ProcessorRecord(const std::vector<double> &values, double now)
{
    // The second the record came in, cut as its row's: the time text would round it up.
    QString record = vb::TimeText(Clock::WholeSecond(now));
    for (double v : values) {
        record += gDelimiter;
        if (!std::isnan(v))
            record += vb::CStr(v);
    }
    return record + gTerminator;
}

QString CountsText(const Counts &counts)
{
    static const std::pair<const char *, int> names[kFaultKinds] = {
        {"cut short", 26051},        {"garbage", 26052},          {"without an item code", 26053},
        {"unknown code", 26054},     {"not a number", 26055},     {"records too long", 26056},
        {"lines too long", 26057},   {"silences", 26058},         {"connections lost", 32400},
        {"records of another connection set aside", 33500}, {"senders replaced", 33501},
        {"empty records", 33503},
    };
    QString text = getmsg(QStringLiteral("WITS: %1 records"), 26050).arg(counts.records);
    for (int k = 0; k < kFaultKinds; ++k)
        if (counts.faults[std::size_t(k)] > 0)
            text += QStringLiteral(", %1 %2").arg(counts.faults[std::size_t(k)]).arg(getmsg(QString::fromLatin1(names[k].first), names[k].second));
    // What a sender sent while no connection stood reached no one: it cannot be counted.
    if (counts[Fault::LinkLost] > 0)
        text += QStringLiteral(". ") + getmsg(QStringLiteral("Records sent while the connection was down are lost."), 32401);
    if (counts[Fault::SetAside] > 0)
        text += QStringLiteral(". ") + getmsg(QStringLiteral("Another connection sends records too: one sender is read at a time, and "
                                                             "the other's records are set aside."),
                                              33502);
    return text;
}

QByteArray HeartbeatRecord(const QString &text)
{
    return QByteArray("&&\r\n") + text.toLatin1() + QByteArray("\r\n!!\r\n");
}

} // namespace Wits
