#include "recordparsers.h"

#include "readingstate.h"

#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/messages.h"
#include "platform/mscomm.h"
#include "platform/tdatacom.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace RecordParsers {

namespace {

std::int32_t g_lastRecordLength = 0;
int g_refusedDelimiters = -1;
int g_refusedLineLength = -1;
bool g_fragmentSetAside = false;

// The longest a parser waits for its line: gTimeOut sampling intervals.
qint64 waitLimitMs()
{
    const double ms = double(gTimeOut) * gSamplingRate * 86400000.0;
    if (!(ms > 0))
        return 0;
    return qint64(std::min(ms, double(INT_MAX)));
}

QElapsedTimer started()
{
    QElapsedTimer t;
    t.start();
    return t;
}

MSComm &requirePort(MSComm *port)
{
    if (!port)
        vb::Raise(MSComm::ErrPortNotOpen,
                  Messages::text(QStringLiteral("Operation valid only when the port is open"), 20304));
    return *port;
}

// Blanks off both ends; tabs and line ends stay.
QString trimSpaces(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a) == u' ')
        ++a;
    while (b > a && s.at(b - 1) == u' ')
        --b;
    return s.mid(a, b - a);
}

bool endsInLineEnd(const QString &s)
{
    return s.endsWith(QLatin1String("\r\n")) || s.endsWith(QLatin1String("\n\r"));
}

// The checks of a formatted line once it is read: cut at the terminator, length, delimiters,
// time field; accepted lines get the terminator back. With `measure`, a line length not known
// yet (0) is taken from this line when its fields are well formed.
void checkFormattedLine(QString &record, bool measure)
{
    CleanUp(record);
    const int p = gTerminator.isEmpty() ? 1 : int(FirstIndexOf(record, gTerminator)) + 1;
    if (p > 0 && p < record.size())
        record = trimSpaces(record.left(p - 1));
    if (measure && gFormattedLineLength == 0 && record.size() <= SHRT_MAX &&
        DelimiterCount(record, gDelimiter) == gNumberOfParameters && TimeFieldValid(record))
        gFormattedLineLength = std::int16_t(record.size());
    const auto lengthChecked = [](const QString &line) {
        return gDelimiter != QLatin1String(" ") || line.size() == gFormattedLineLength;
    };
    const auto holds = [&](const QString &line) {
        return lengthChecked(line) && DelimiterCount(line, gDelimiter) == gNumberOfParameters && TimeFieldValid(line);
    };
    // A line the device broke off runs into the whole line after it: that line stands at the end,
    // from a time field on, with its fields and (blank-delimited) its length. It is taken, and
    // the fragment before it set aside.
    if (!holds(record) && record.size() <= TDataCom::kMaxRecord) {
        for (qsizetype p = 1; p + 8 <= record.size(); ++p) {
            if (record.at(p + 2) != u':' || record.at(p + 5) != u':' || !record.at(p).isDigit())
                continue;
            const QString tail = record.mid(p);
            if (holds(tail)) {
                record = tail;
                g_fragmentSetAside = true;
                break;
            }
        }
    }
    g_refusedLineLength = lengthChecked(record) ? -1 : int(std::min<qsizetype>(record.size(), INT_MAX));
    if (!holds(record))
        return;
    record += gTerminator;
}

// Shared by the board and the web-page parsers.
void checkBoardRecord(QString &record, const QString &procedure)
{
    QString copy;
    bool accepted = false;
    ErrorTrap::Run(Dialogs::appTitle(), procedure, {
        [&] {
            // A record delivered by the data link, or built by a web-page reader, ends in its
            // terminator, which would pass the processor's test whatever the checks find: the
            // checks are of the text before it, and a rejected record is left without it.
            if (!gTerminator.isEmpty() && record.endsWith(gTerminator))
                record.chop(gTerminator.size());
            copy = record;
        },
        [&] {
            const int delimiters = DelimiterCount(copy, gDelimiter);
            g_refusedDelimiters = delimiters == gNumberOfParameters ? -1 : delimiters;
            accepted = delimiters == gNumberOfParameters && copy.size() == g_lastRecordLength && TimeFieldValid(copy);
        },
        [&] { g_lastRecordLength = std::int32_t(copy.size()); },
        [&] {
            if (accepted)
                record = copy + vb::vbCrLf;
        },
    });
}

} // namespace

int RefusedDelimiterCount() { return g_refusedDelimiters; }

int RefusedLineLength() { return g_refusedLineLength; }

bool FragmentSetAside() { return std::exchange(g_fragmentSetAside, false); }

QString CleanUp(QString &strX)
{
    strX.remove(QChar(0));
    return strX;
}

qsizetype FirstIndexOf(QStringView text, QStringView what)
{
    for (qsizetype at = text.indexOf(what.front()); at >= 0; at = text.indexOf(what.front(), at + 1))
        if (text.sliced(at).startsWith(what))
            return at;
    return -1;
}

int DelimiterCount(QStringView text, QStringView delimiter)
{
    if (delimiter.isEmpty())
        return 0;
    // The usual one-character delimiter: one pass over the record, not a search per field.
    if (delimiter.size() == 1)
        return int(text.count(delimiter.front()));
    int count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(delimiter, from);
        if (at < 0)
            return count;
        ++count;
        from = at + 1;
    }
}

bool TimeFieldValid(const QString &text)
{
    if (text.size() < 6 || text.at(2) != u':' || text.at(5) != u':')
        return false;
    const QStringView view(text);
    const double h = vb::Val(view.mid(0, 2));
    const double m = vb::Val(view.mid(3, 2));
    const double s = vb::Val(view.mid(6, 2));
    return h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60;
}

void NationalOilWell(QString &record, MSComm *port)
{
    if (!port) {
        // The data link frames lines at the terminator, so a line end longer than it leaves its
        // rest at the start of the next line. The line is checked as if read from the port:
        // its text, then CR LF. No polled tick measures the line on this road: the first
        // well-formed line after a start does, or a blank-delimited line could never match.
        ErrorTrap::RunEach(
            Dialogs::appTitle(), QStringLiteral("NationalOilWell"),
            [&] {
                if (!gTerminator.isEmpty() && record.endsWith(gTerminator))
                    record.chop(gTerminator.size());
                qsizetype a = 0, b = record.size();
                while (a < b && (record.at(a) == u'\r' || record.at(a) == u'\n'))
                    ++a;
                while (b > a && (record.at(b - 1) == u'\r' || record.at(b - 1) == u'\n'))
                    --b;
                // The usual line has no stray line ends: it takes CR LF where it is.
                if (a == 0 && b == record.size())
                    record += vb::vbCrLf;
                else
                    record = record.mid(a, b - a) + vb::vbCrLf;
            },
            [&] { checkFormattedLine(record, true); });
        return;
    }
    bool complete = false;
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("NationalOilWell"), {
        [&] {
            MSComm &p = requirePort(port);
            p.setInputLen(1);
            record.clear();
            const QElapsedTimer since = started();
            const qint64 limit = waitLimitMs();
            // The limit holds while characters keep coming too: a device that never ends its line
            // must not hold the program, which lets no events run here.
            while (record.size() < 2 || !endsInLineEnd(record)) {
                const qint64 left = limit - since.elapsed();
                if (left < 0)
                    return;
                const QString c = p.Input();
                if (!c.isEmpty()) {
                    record += c;
                    continue;
                }
                if (left == 0 || !p.WaitForInput(int(left)))
                    return;
            }
            complete = true;
        },
        [&] {
            // A line that did not end in time is dropped, not checked in part.
            if (!complete)
                record.clear();
        },
        [&] {
            if (complete)
                checkFormattedLine(record, false);
        },
    });
}

void NOWPLC(QString &record)
{
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("NOWPLC"), {
        [&] { gFormattedLineLength = std::int16_t(14 * gNumberOfParameters + 8); },
        [&] { CleanUp(record); },
        [&] { record += gTerminator; },
    });
}

void Stewart_stevenson(QString &record)
{
    ErrorTrap::Run(Dialogs::appTitle(), QStringLiteral("Stewart_stevenson"), {[&] { CleanUp(record); }});
}

void Tervo_ver_3(QString &record) { checkBoardRecord(record, QStringLiteral("Tervo_ver_3")); }

void KVSHoneywellEZtrend(QString &record) { checkBoardRecord(record, QStringLiteral("KVSHoneywellEZtrend")); }

void AnySerialData(QString &record)
{
    ErrorTrap::RunTitled(Dialogs::appTitle() + QStringLiteral(" - Any Serial Data"), {[&] { CleanUp(record); }});
}

std::int32_t LastRecordLength() { return g_lastRecordLength; }

void resetGlobals()
{
    g_lastRecordLength = 0;
    g_refusedDelimiters = -1;
    g_refusedLineLength = -1;
    g_fragmentSetAside = false;
}

} // namespace RecordParsers
