#include "webpages.h"

#include "fieldvalues.h"

#include "platform/arrivals.h"
#include "platform/readerthread.h"
#include "platform/vb.h"
#include "settings/general.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringView>
#include <QTimer>
#include <QUrl>

#include <climits>
#include <utility>

namespace WebPages {

namespace {

// A marker the walk needs is missing.
struct Lost {};

// The remaining text of a walk: the page from `pos` on.
struct Walk {
    const QString &page;
    qsizetype pos = 0;

    qsizetype find(QStringView what) const { return page.indexOf(what, pos); }
    // Removes up to and including the first character of the next `what`; nothing when none.
    void dropThrough(QStringView what)
    {
        const qsizetype at = find(what);
        if (at >= 0)
            pos = at + 1;
    }
    // Removes up to and including the next `what` and `extra` characters after it.
    void dropPast(QStringView what, qsizetype extra)
    {
        const qsizetype at = find(what);
        if (at < 0)
            throw Lost{};
        pos = std::min(page.size(), at + what.size() + extra);
    }
};

QString trimPageSpaces(QStringView s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a) == u' ')
        ++a;
    while (b > a && s.at(b - 1) == u' ')
        --b;
    return s.mid(a, b - a).toString();
}

// The fourth cell of the current row, less the tags that open before its first closing tag.
QString rowValue(Walk &w)
{
    for (int k = 0; k < 4; ++k)
        w.dropThrough(u"<td");
    const qsizetype e = w.find(u"</");
    if (e < 0)
        throw Lost{};
    qsizetype p = w.pos;
    for (;;) {
        const qsizetype close = QStringView(w.page).mid(p, e - p).indexOf(u'>');
        if (close < 0)
            break;
        p = p + close + 1;
    }
    // A non-breaking space between a value and its unit is a blank of the field.
    QString value = trimPageSpaces(QStringView(w.page).mid(p, e - p));
    value.replace(QLatin1String("&nbsp;"), QString(QChar(0x00A0)));
    return Acquisition::FieldValues::FieldText(value);
}

} // namespace

std::optional<QString> EzTrendRecord(const QString &page)
{
    try {
        QString record;
        const qsizetype nbsp = page.indexOf(u"&nbsp;");
        record = nbsp >= 0 ? page.mid(nbsp + 6, 8) : page.mid(5, 8);
        Walk w{page};
        for (int k = 0; k < 3; ++k)
            w.dropThrough(u"<tr>");
        while (w.find(u"<tr>") >= 0) {
            record += gDelimiter + rowValue(w);
            w.dropThrough(u"<tr>");
        }
        record += gDelimiter + rowValue(w);
        return record + gTerminator;
    } catch (const Lost &) {
        return std::nullopt;
    }
}

QString NuvoHmiRecord(const QString &page, double now, bool *complete)
{
    QString record = vb::TimeText(now);
    bool whole = false;
    try {
        Walk w{page};
        w.dropPast(u"</tr>", 1);
        for (int j = 1; j <= gNumberOfParameters; ++j) {
            w.dropPast(u"</td>", 1);
            const qsizetype end = w.find(u"</td>");
            if (end < 0)
                throw Lost{};
            QStringView cell = QStringView(page).mid(w.pos, end - w.pos);
            for (int k = 0; k < 2; ++k)
                if (const qsizetype gt = cell.indexOf(u'>'); gt >= 0)
                    cell = cell.mid(gt + 1);
            const qsizetype nb = cell.indexOf(u"&nbsp");
            if (nb < 0)
                throw Lost{};
            // The number in its shortest form; a cell without one stays as it is, for the
            // processor to give no value and say so (never 0).
            record += gDelimiter + Acquisition::FieldValues::NumberField(trimPageSpaces(cell.left(nb)));
            w.pos = end;
            w.dropPast(u"</tr>", 1);
        }
        whole = true;
    } catch (const Lost &) {
    }
    if (complete)
        *complete = whole;
    return record + gTerminator;
}

QString EzTrendVarRecord(const QString &page, double now, bool *complete)
{
    QString record = vb::TimeText(now);
    bool whole = false;
    try {
        Walk w{page};
        for (int j = 1; j <= gNumberOfParameters; ++j) {
            const qsizetype at = w.find(QString(QStringLiteral("Var") + QString::number(j)));
            if (at < 0)
                throw Lost{};
            w.pos = at + 1;
            w.dropPast(u"<td>", 1);
            w.dropPast(u">", 0);
            const qsizetype nb = w.find(u"&nbsp");
            if (nb < 0)
                throw Lost{};
            record += gDelimiter + Acquisition::FieldValues::FieldText(trimPageSpaces(QStringView(page).mid(w.pos, nb - w.pos)));
            w.pos = nb + 1;
        }
        whole = true;
    } catch (const Lost &) {
    }
    if (complete)
        *complete = whole;
    return record + gTerminator;
}

QString PageUrl(const QString &daqAddress, const QString &daqPage)
{
    const QString address = daqAddress + QLatin1Char('/') + daqPage;
    if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return address;
    return QStringLiteral("http://") + address;
}

PageReader::PageReader(QObject *parent) : QObject(parent), m_net(new QNetworkAccessManager(this)) {}

PageReader::~PageReader()
{
    if (m_reply)
        m_reply->abort();
}

bool PageReader::fetch(const QString &url, std::function<void(const QString &)> onPage, std::function<void()> onFailure)
{
    if (busy())
        return false;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_net->get(request);
    m_reply = reply;
    // The network thread holds no more than the limit for this thread, which takes it into the
    // page as it comes and ends the fetch once the page passes the limit: a page that never ends
    // costs no more than one that ends there.
    reply->setReadBufferSize(kMaxPageBytes);
    auto body = std::make_shared<QByteArray>();
    auto oversized = std::make_shared<bool>(false);
    const auto refuse = [reply, oversized] {
        *oversized = true;
        reply->abort();
    };
    // A length announced past the limit ends the fetch before the page comes.
    connect(reply, &QNetworkReply::downloadProgress, reply, [refuse](qint64, qint64 total) {
        if (total > kMaxPageBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, refuse] {
        *body += reply->readAll();
        if (body->size() > kMaxPageBytes)
            refuse();
    });
    // The transfer time-out only sees silence: a server sending a byte now and then would hold
    // the one request, and with it every page tick, for as long as it likes.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(kTimeoutMs);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, body, oversized, onPage = std::move(onPage), onFailure = std::move(onFailure)] {
        reply->deleteLater();
        if (m_reply == reply)
            m_reply.clear();
        const bool ok = !*oversized && reply->error() == QNetworkReply::NoError &&
                        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        if (!ok) {
            if (onFailure)
                onFailure();
            return;
        }
        *body += reply->readAll();
        if (body->size() > kMaxPageBytes) {
            if (onFailure)
                onFailure();
            return;
        }
        if (onPage)
            onPage(QString::fromLatin1(*body));
    });
    return true;
}

// ---------------------------------------------------------------- the pages on the reader thread

class PageLink::Side : public QObject {
public:
    explicit Side(PageLink *link) : m_link(link), m_reader(new PageReader(this)) {}

    bool fetch(int road, const QString &url)
    {
        if (m_reader->busy())
            return false;
        // What the fetch brings after a stall that ends from here on waited through it.
        const qint64 asked = Clock::PulseMs();
        ++m_link->m_unsettled;
        const bool started = m_reader->fetch(
            url,
            [this, road, asked](const QString &page) {
                const Clock::Arrival arrival{Clock::Stamp(), Clock::StalledSince(asked)};
                Arrivals::Sent();
                toWindow([road, page, arrival](PageLink *to) {
                    Arrivals::Taken();
                    if (to)
                        emit to->PageReady(road, page, arrival);
                });
            },
            [this, road] {
                toWindow([road](PageLink *to) {
                    if (to)
                        emit to->PageFailed(road);
                });
            });
        if (!started)
            --m_link->m_unsettled;
        return started;
    }

    void every(int road, const QString &url, qint64 ms)
    {
        Road &r = m_roads[road];
        if (!r.timer) {
            r.timer = new QTimer(this);
            r.timer->setTimerType(Qt::PreciseTimer);
            connect(r.timer, &QTimer::timeout, this, [this, road] { fetch(road, m_roads[road].url); });
        }
        r.url = url;
        if (ms <= 0)
            r.timer->stop();
        else if (!r.timer->isActive() || r.timer->interval() != ms)
            r.timer->start(int(std::min<qint64>(ms, INT_MAX)));
    }

    void setUrl(int road, const QString &url)
    {
        if (const auto it = m_roads.find(road); it != m_roads.end())
            it->second.url = url;
    }

private:
    struct Road {
        QTimer *timer = nullptr;
        QString url;
    };

    // On the window's thread, even when the link is gone meanwhile (what it fetched goes with it);
    // the fetch is settled once `f` has run.
    template <class F>
    void toWindow(F f)
    {
        const QPointer<PageLink> to = m_link;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [to, f = std::move(f)] {
                f(to.data());
                if (to)
                    --to->m_unsettled;
            },
            Qt::QueuedConnection);
    }

    PageLink *m_link;
    PageReader *m_reader;
    std::map<int, Road> m_roads;
};

PageLink::PageLink(QObject *parent) : QObject(parent)
{
    ReaderThread::Run([this] { m_side = new Side(this); });
}

PageLink::~PageLink()
{
    Side *side = std::exchange(m_side, nullptr);
    ReaderThread::Run([side] { delete side; });
}

bool PageLink::fetch(int road, const QString &url)
{
    bool started = false;
    ReaderThread::Run([&] { started = m_side->fetch(road, url); });
    return started;
}

void PageLink::fetchEvery(int road, const QString &url, qint64 intervalMs)
{
    if (intervalMs > 0)
        m_urls[road] = url;
    else
        m_urls.erase(road);
    ReaderThread::Run([&] { m_side->every(road, url, intervalMs); });
}

void PageLink::setUrl(int road, const QString &url)
{
    const auto it = m_urls.find(road);
    if (it == m_urls.end() || it->second == url)
        return;
    it->second = url;
    ReaderThread::Run([&] { m_side->setUrl(road, url); });
}

} // namespace WebPages
