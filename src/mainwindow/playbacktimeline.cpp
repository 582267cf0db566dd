/*
 * Draws a strip along the bottom of the main window showing where a played file has rows, and lets
 * the user jump to a time by clicking the strip or typing into a box. Opening a file hands its
 * connection to the bar, which reads the time span and one recorded-or-gap flag for each pixel
 * column. A click or a typed time both end in the goTo callback, which leads to PlaybackGoTo; that
 * reopens the rows at the place found and resets the shared reading and scroll times, so that the
 * next timer tick draws from there. Each played row moves the red marker through setCurrent.
 */
#include "playbacktimeline.h"

#include "mainform.h"

#include "datafile/timeline.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/vb.h"
#include "settings/graphgrouping.h"
#include "settings/graphslots.h"
#include "settings/parameters.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"
#include "settings/translation.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTime>

#include <cmath>
#include <limits>

namespace {

// Times here are day counts held in a double, the fraction being the time of day, so multiplying
// by this gives seconds: 0.25 day is 21600 s, or 06:00.
constexpr double kTimelineDaySeconds = 86400.0;

// In the window's language, as the status bar shows dates; typing takes either language's months.
QString timelineText(double t) { return ShownDate(t) + QLatin1Char(' ') + vb::TimeText(t); }

// The steps the labels may stand at, in seconds: whole parts of a minute, an hour and a day, then
// days; the last ones are a week and about a month.
constexpr int kTimelineMonthStep = 2592000;
// Must stay in ascending order: timeLabels takes the first step wide enough. The last entry, 30
// days, serves only to measure the room; the labels themselves then go by calendar months.
constexpr int kTimelineSteps[] = {1,    2,    5,     10,    15,    30,    60,     120,    300,   600,  900,
                                  1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800, kTimelineMonthStep};

} // namespace

TimelineBar::TimelineBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TimelineBar"));
    // Without tracking, move events come only while a button is held, and the tooltip would not
    // follow a plain hover.
    setMouseTracking(true);
    setMinimumWidth(200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The vertical policy is Fixed, so this height is the one the bar gets. It has to hold the strip,
// the 3 pixels for the tick marks and one line of labels, matching the top used in timeLabels.
QSize TimelineBar::sizeHint() const { return {600, stripHeight() + 3 + fontMetrics().height()}; }

int TimelineBar::stripHeight() const { return std::max(16, fontMetrics().height() + 2); }

// Picks the smallest step whose labels do not crowd, then places one at each multiple of it.
// Example: 602 pixels wide with a span of 6 hours gives 600 / 21600 = 0.028 pixels a second; if a
// label needs 70 pixels, 1800 s gives 50 and is too narrow, 3600 s gives 100 and is taken, so
// there is a label each hour.
std::vector<TimelineBar::TimeLabel> TimelineBar::timeLabels() const
{
    std::vector<TimeLabel> labels;
    const double span = (m_last - m_first) * kTimelineDaySeconds;
    if (!m_known || span <= 0 || width() <= 2)
        return labels;
    const QFontMetrics fm = fontMetrics();
    // Room for the widest label a step can give: a time, or a day and its month.
    int widest = fm.horizontalAdvance(QStringLiteral("00:00:00"));
    // Month names differ in width with the language, so all twelve are measured. Day 28 exists in
    // each month and has two digits.
    for (int month = 1; month <= 12; ++month)
        widest = std::max(widest, fm.horizontalAdvance(ShownFormat(vb::DateSerial(2000, month, 28), QStringLiteral("dd-mmm"))));
    const int room = widest + 2 * fm.averageCharWidth();
    const double perSecond = double(std::max(1, width() - 2)) / span;
    int step = 0;
    for (const int s : kTimelineSteps)
        if (s * perSecond >= room) {
            step = s;
            break;
        }
    // The span is so long that even 30 days are narrower than one label: the strip goes without
    // labels.
    if (step == 0)
        return labels;
    // Steps of a day or more count from midnight; a month's steps are a whole month.
    const bool days = step >= 86400;
    const auto text = [&](double t) {
        // Midnight shows its date even among clock times, so a file running over several days can
        // be read. Rounding to a whole second comes first because the day fraction is seldom
        // exact.
        const bool midnight = std::llround(t * kTimelineDaySeconds) % 86400 == 0;
        if (days || midnight)
            return ShownFormat(t, QStringLiteral("dd-mmm"));
        return vb::FormatDate(t, step < 60 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm"));
    };
    // The small tolerance absorbs the rounding error of the day fraction; without it a file
    // starting exactly on a step could lose its first label, and likewise its last.
    const qint64 firstSecond = qint64(std::ceil(m_first * kTimelineDaySeconds - 1e-6));
    const qint64 lastSecond = qint64(std::floor(m_last * kTimelineDaySeconds + 1e-6));
    const int top = stripHeight() + 3;
    const auto add = [&](double t) {
        const QString words = text(t);
        const int w = fm.horizontalAdvance(words);
        const QRect place(xOf(t) - w / 2, top, w, fm.height());
        // A label that would be cut off at either edge is left out, and its tick mark with it.
        if (place.left() >= 0 && place.right() < width())
            labels.push_back({t, words, place});
    };
    if (step == kTimelineMonthStep) {
        // Day 0 of the day count is 30 December 1899. The walk starts on the 1st of the month
        // holding the first row, which may lie before that row and is then skipped. Months differ
        // in length, so a fixed number of seconds would drift off the 1st.
        QDate d = QDate(1899, 12, 30).addDays(qint64(std::floor(m_first)));
        for (d = QDate(d.year(), d.month(), 1); vb::DateSerial(d.year(), d.month(), 1) <= m_last; d = d.addMonths(1)) {
            const double t = vb::DateSerial(d.year(), d.month(), 1);
            if (t >= m_first)
                add(t);
        }
        return labels;
    }
    // Rounds the start up to a multiple of the step, counted from day 0, so labels fall on round
    // clock times and not at offsets from the first row. Example: a start at 10:10:10 is second
    // 36610 of its day; with step 3600, (36610 + 3599) / 3600 = 11, giving 11:00.
    for (qint64 second = (firstSecond + step - 1) / step * step; second <= lastSecond; second += step)
        add(double(second) / kTimelineDaySeconds);
    return labels;
}

// The bar holds only a weak pointer, so it does not keep a released file open. With an expired or
// closed connection, or no time span, m_known stays false and the strip is drawn blank. The span
// must be set before readParts, which divides it into columns.
void TimelineBar::setFile(std::weak_ptr<db::Connection> con)
{
    m_con = std::move(con);
    m_known = false;
    m_current.reset();
    m_recorded.clear();
    if (auto c = m_con.lock(); c && c->isOpen()) {
        if (const auto span = dbase::LogTimeSpan(*c)) {
            m_first = span->first;
            m_last = span->second;
            m_known = true;
        }
    }
    readParts();
    update();
}

void TimelineBar::clear()
{
    m_con.reset();
    m_known = false;
    m_current.reset();
    m_recorded.clear();
    update();
}

// Queries the file for one flag per inner pixel column. The old flags go first, so an early return
// leaves none that were counted for another width or file.
void TimelineBar::readParts()
{
    m_recorded.clear();
    auto c = m_con.lock();
    if (!m_known || !c || !c->isOpen() || width() <= 2)
        return;
    // One part a pixel column: a gap shows where a whole column went without a row.
    m_recorded = dbase::RecordedParts(*c, m_first, m_last, width() - 2);
}

// Called for each played row, so it repaints only when the marker moves to another pixel. With 6
// hours over 600 columns a column is 36 s, and rows one second apart repaint about once in 36. The
// -1 is a value xOf cannot return, so the first time set always paints.
void TimelineBar::setCurrent(double t)
{
    const int before = m_current ? xOf(*m_current) : -1;
    m_current = t;
    if (xOf(t) != before)
        update();
}

// The inverse of xOf, to within a pixel. One pixel on each side belongs to the frame: at width
// 602, x = 301 gives (301 - 1) / 600 = 0.5, the middle of the span. Positions beyond the edges
// give the file's first or last time.
double TimelineBar::timeAt(int x) const
{
    const int w = std::max(1, width() - 2);
    const double share = std::clamp(double(x - 1) / w, 0.0, 1.0);
    return m_first + share * (m_last - m_first);
}

int TimelineBar::xOf(double t) const
{
    const int w = std::max(1, width() - 2);
    const double span = m_last - m_first;
    // A file whose rows share one time has no span; it maps to the left end instead of dividing by
    // zero. Times outside the file are held at the ends.
    return 1 + int(std::lround(span > 0 ? std::clamp((t - m_first) / span, 0.0, 1.0) * w : 0));
}

void TimelineBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int strip = stripHeight();
    const QRect r(0, 0, width() - 1, strip - 1);
    p.fillRect(r, QColor(0xE8, 0xE8, 0xE8));
    // Recorded parts dark, gaps left light.
    const QColor recorded(0x3A, 0x6E, 0xA5);
    // Flag k belongs to pixel column k + 1, the first one inside the frame, in step with the
    // width() - 2 columns asked for in readParts.
    for (std::size_t k = 0; k < m_recorded.size(); ++k)
        if (m_recorded[k])
            p.fillRect(QRect(1 + int(k), 3, 1, strip - 6), recorded);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(r);
    // The labels in the window's own text colour, on its background: readable in either scheme.
    p.setPen(palette().color(QPalette::WindowText));
    for (const TimeLabel &l : timeLabels()) {
        const int x = xOf(l.time);
        p.drawLine(x, strip, x, strip + 2);
        p.drawText(l.place, Qt::AlignCenter, l.text);
    }
    // Drawn last, so that the marker lies over the recorded parts and the frame.
    if (m_current && m_known) {
        const int x = xOf(*m_current);
        p.setPen(QPen(QColor(0xD0, 0x10, 0x10), 3));
        p.drawLine(x, 0, x, strip);
    }
}

// The flags are one per column, so a new width needs them read again; the old ones would no longer
// line up with the times.
void TimelineBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    readParts();
}

// Only reports the time under the pointer. The marker does not move here; it moves when setCurrent
// is called for the row actually found.
void TimelineBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_known && clicked)
        clicked(timeAt(int(event->position().x())));
}

void TimelineBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_known)
        setToolTip(timelineText(timeAt(int(event->position().x()))));
}

PlaybackTimeline::PlaybackTimeline(QWidget *parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("PlaybackTimeline"));
    setMovable(false);
    setFloatable(false);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("TimelineLabel"));
    bar = new TimelineBar(this);
    timeBox = new QLineEdit(this);
    timeBox->setObjectName(QStringLiteral("TimelineTime"));
    timeBox->setMinimumWidth(timeBox->fontMetrics().horizontalAdvance(QStringLiteral("00-Mmm-0000 00:00:00")) + 16);
    // The bar takes the width to spare: its labels and parts are finer for it.
    timeBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    goButton = new QPushButton(this);
    goButton->setObjectName(QStringLiteral("TimelineGo"));
    addWidget(bar);
    addWidget(label);
    addWidget(timeBox);
    addWidget(goButton);
    showTexts();
    bar->clicked = [this](double t) {
        // The box says where the click went, ready to be changed and gone to again.
        timeBox->setText(timelineText(t));
        if (goTo)
            goTo(t);
    };
    connect(goButton, &QPushButton::clicked, this, [this] { goToTyped(); });
    connect(timeBox, &QLineEdit::returnPressed, this, [this] { goToTyped(); });
}

void PlaybackTimeline::showTexts()
{
    setWindowTitle(getmsg(QStringLiteral("Playback timeline"), 28710));
    label->setText(getmsg(QStringLiteral("Go to:"), 28711));
    timeBox->setToolTip(getmsg(QStringLiteral("A time to play on from: dd-mmm-yyyy hh:mm:ss, or hh:mm:ss on the day being played"), 28712));
    goButton->setText(getmsg(QStringLiteral("Go"), 28713));
}

// The bar must take the file first, as the box is then filled with its first time. When the bar
// has no file, the box keeps its text.
void PlaybackTimeline::setFile(std::weak_ptr<db::Connection> con)
{
    // In the language chosen since the window was made.
    showTexts();
    bar->setFile(std::move(con));
    if (bar->hasFile())
        timeBox->setText(timelineText(bar->first()));
}

// Accepts a clock time alone, a date with a month name, or a date in digits led by the year, the
// last two followed by a clock time; anything else gives nullopt. A clock time alone is placed on
// the date of `day`: "14:30" with day 45000.25 gives 45000 + 52200 / 86400, about 45000.604.
std::optional<double> PlaybackTimeline::ParseTime(const QString &typed, double day)
{
    const QString text = typed.simplified();
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    static const QRegularExpression shown(QStringLiteral("^(\\d{1,2})-(\\p{L}{3})-(\\d{4})\\s+(.+)$"));
    static const QRegularExpression stored(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})\\s+(.+)$"));
    const auto timeOf = [](const QString &t) -> std::optional<double> {
        const QRegularExpressionMatch m = clock.match(t);
        if (!m.hasMatch())
            return std::nullopt;
        const int h = m.captured(1).toInt(), mi = m.captured(2).toInt(), s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
        // The pattern checks only the number of digits, so the ranges are checked here: "24:00"
        // matches it but is refused.
        if (h > 23 || mi > 59 || s > 59)
            return std::nullopt;
        return (h * 3600 + mi * 60 + s) / kTimelineDaySeconds;
    };
    const auto dateOf = [](int y, int mo, int d) -> std::optional<double> {
        if (!QDate::isValid(y, mo, d))
            return std::nullopt;
        return vb::DateSerial(y, mo, d);
    };
    // The 1e-9 day, under a tenth of a millisecond, keeps a midnight stored a hair too low from
    // falling into the day before.
    if (const auto t = timeOf(text))
        return std::floor(day + 1e-9) + *t;
    if (const QRegularExpressionMatch m = shown.match(text); m.hasMatch()) {
        const int month = MonthOfName(m.captured(2));
        // An unknown month name or a day the month lacks, such as 31-Feb, leaves no date, and the
        // whole text is refused rather than carried over into the next month.
        const auto d = month > 0 ? dateOf(m.captured(3).toInt(), month, m.captured(1).toInt()) : std::nullopt;
        const auto t = timeOf(m.captured(4));
        if (d && t)
            return *d + *t;
        return std::nullopt;
    }
    if (const QRegularExpressionMatch m = stored.match(text); m.hasMatch()) {
        const auto d = dateOf(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const auto t = timeOf(m.captured(4));
        if (d && t)
            return *d + *t;
    }
    return std::nullopt;
}

void PlaybackTimeline::goToTyped()
{
    if (!bar->hasFile())
        return;
    const QString title = getmsg(QStringLiteral("Playback"), 552);
    // The day comes from the row last marked on the bar, or from the file's first row while none
    // has been marked.
    const std::optional<double> t = ParseTime(timeBox->text(), bar->current().value_or(bar->first()));
    if (!t) {
        Dialogs::MsgBox(getmsg(QStringLiteral("\"%1\" is not a time. Type it as dd-mmm-yyyy hh:mm:ss, or hh:mm:ss on the day being played."), 28714)
                            .arg(timeBox->text()),
                        Dialogs::vbOKOnly | Dialogs::vbExclamation, title);
        return;
    }
    // A second's rounding is no reason to refuse the file's own ends.
    if (std::llround(*t * kTimelineDaySeconds) < std::llround(bar->first() * kTimelineDaySeconds) ||
        std::llround(*t * kTimelineDaySeconds) > std::llround(bar->last() * kTimelineDaySeconds)) {
        Dialogs::MsgBox(getmsg(QStringLiteral("%1 is not within this file's readings, which run from %2 to %3."), 28715)
                            .arg(timelineText(*t), timelineText(bar->first()), timelineText(bar->last())),
                        Dialogs::vbOKOnly | Dialogs::vbExclamation, title);
        return;
    }
    if (goTo)
        goTo(*t);
}

// ---- The main window's part ------------------------------------------------------------------

void MainForm::installTimeline()
{
    // The window is the parent and deletes the toolbar. It stays hidden until openForPlayback has
    // a file ready.
    mTimeline = new PlaybackTimeline(this);
    addToolBar(Qt::BottomToolBarArea, mTimeline);
    mTimeline->hide();
    mTimeline->goTo = [this](double t) { PlaybackGoTo(t); };
}

// Showing reads the connection of the file now open, so it has to follow the opening; hiding drops
// the bar's hold on the file along with its span, flags and marker.
void MainForm::showTimeline(bool shown)
{
    if (!mTimeline)
        return;
    if (shown)
        mTimeline->setFile(dataFile.m_MainCon);
    else
        mTimeline->bar->clear();
    mTimeline->setVisible(shown);
}

// Moves the playback to the row found for the time. The later steps test `place` themselves, so
// when no row is found they change nothing.
void MainForm::PlaybackGoTo(double when)
{
    using namespace MainWindowState;
    if (!dataFile.bAtPlayBack || !dataFile.m_MainCon || !dataFile.m_MainRecSet)
        return;
    std::optional<dbase::RowPlace> place;
    ErrorTrap::Run(windowTitle(), QStringLiteral("PlaybackGoTo"), {
        [&] {
            place = dbase::FirstRowFrom(*dataFile.m_MainCon, when);
            // Nothing was found from that time on: the file's last recorded time is tried instead,
            // so a request past the end lands on the last reading.
            if (!place)
                if (const auto span = dbase::LogTimeSpan(*dataFile.m_MainCon))
                    place = dbase::FirstRowFrom(*dataFile.m_MainCon, span->second);
        },
        [&] {
            if (!place)
                return;
            // A tick letting events run draws nothing more of the place it came from.
            ++mPlaybackRun;
            // The new run number makes playbackTick treat the next row as the first of a run,
            // starting each curve at its own value. The query keeps SELECT * because the tick
            // reads values by column position, i + 2.
            dataFile.m_MainRecSet->openQuery(dataFile.m_MainCon,
                                             QStringLiteral("SELECT * FROM \"logData\" WHERE \"ID\" >= ? ORDER BY \"ID\""),
                                             {place->id});
            // The tick draws the current row and only then moves on, so the rows must already
            // stand on the one gone to.
            dataFile.m_MainRecSet->rows().next();
        },
        [&] {
            if (!place)
                return;
            // With the scroll time put at the row itself, the next tick finds the section used up
            // and begins a new one there, whether the jump went forward or back.
            gReadingTime = gLastRecordTime = gNextScrollTime = place->time;
            gGraphStartTime = 0; // the next row's section starts the page
            // No line joins the place left to the one gone to.
            for (int i = 1; i <= gDisplayParameterCount; ++i)
                gValues[i] = std::numeric_limits<float>::quiet_NaN();
            for (int s = 1; s <= kMaxGraphSlots; ++s)
                if (GraphWindows::IsLoaded(s))
                    GraphWindows::RestartPage(s);
            // Moves the marker at once: with the timer paused no tick would come to do it.
            mTimeline->setCurrent(place->time);
        },
        [&] {
            // A playback that had come to its end plays on.
            if (place && Is(PlayingBack) && !Timer3->Enabled())
                Timer3->setEnabled(true);
        },
    });
    // Done here as after each tick, because the rows have just been moved outside one.
    letGoOfPlayedRows();
}
