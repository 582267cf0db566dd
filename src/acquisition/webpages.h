#pragma once
// The two web-page protocols: a device's status page is fetched over HTTP and its HTML table
// turned into one reading record. The table walks are plain text work, one pass over the page.

#include "platform/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace WebPages {

// "KVS - Honeywell eZtrend" on the page timer: the time after the first "&nbsp;", then the
// fourth cell of every row from the third on, each after gDelimiter, then gTerminator. Nothing
// when a row has no closing tag to end its cell.
std::optional<QString> EzTrendRecord(const QString &page);

// The record of the page timer that reads a fixed number of values: the clock "hh:mm:ss", then
// for each of the first gNumberOfParameters values gDelimiter (which the record parser counts)
// and the value, then gTerminator.
// A page the walk can't follow ends the record where the walk stopped (`complete` false).
// "TERVO NUVO through HMI": each row's second cell, as a number ("0012.50&nbsp;bar" → 12.5).
QString NuvoHmiRecord(const QString &page, double now, bool *complete = nullptr);
// "KVS - Honeywell eZtrend": the cell after the name "Var<j>", as text.
QString EzTrendVarRecord(const QString &page, double now, bool *complete = nullptr);

// The page address as the settings hold it, "host/page": fetched over HTTP.
QString PageUrl(const QString &daqAddress, const QString &daqPage);

// Fetches one page at a time. A fetch that fails, falls silent for kTimeoutMs, is not whole
// kTimeoutMs after it was sent (a page that trickles in keeps no transfer silent), or grows
// beyond kMaxPageBytes ends with onFailure; pages are read one byte to a character.
class PageReader : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 3000;
    static constexpr qint64 kMaxPageBytes = 256 * 1024;

    explicit PageReader(QObject *parent = nullptr);
    ~PageReader() override;
    // False (and nothing started) while a fetch is in flight.
    bool fetch(const QString &url, std::function<void(const QString &page)> onPage, std::function<void()> onFailure);
    bool busy() const { return !m_reply.isNull(); }

private:
    QNetworkAccessManager *m_net = nullptr;
    QPointer<QNetworkReply> m_reply;
};

// The pages of the web-page readers, fetched on the reader thread (platform/readerthread.h) by a
// PageReader of their own there, on timers of their own there or when asked, so that nothing the
// window does delays a fetch. Each page goes to the window's thread as a value, stamped when its
// last byte arrived, and marked when it waited through a stall of the program. A road is the
// caller's number for one timer's pages; the roads share the one fetch at a time.
class PageLink : public QObject {
    Q_OBJECT
public:
    explicit PageLink(QObject *parent = nullptr);
    ~PageLink() override;
    // Fetches `url` for `road` now; false (nothing started) while a fetch is out.
    bool fetch(int road, const QString &url);
    // Fetches `url` for `road` every `intervalMs` (0: no more), the first an interval from now; a
    // tick that finds a fetch out is skipped.
    void fetchEvery(int road, const QString &url, qint64 intervalMs);
    // The address of a road that fetches on its own changed: its next fetches take it.
    void setUrl(int road, const QString &url);
    // A fetch is out, or its page (or failure) is on its way to the window's thread.
    bool busy() const { return m_unsettled.load() > 0; }

    class Side;

signals:
    void PageReady(int road, const QString &page, const Clock::Arrival &arrival);
    void PageFailed(int road);

private:
    Side *m_side = nullptr; // lives on the reader thread
    std::atomic<int> m_unsettled{0};
    std::map<int, QString> m_urls; // of the roads that fetch on their own
};

} // namespace WebPages
