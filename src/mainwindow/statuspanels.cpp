#include "statuspanels.h"

#include <QChildEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <vector>

namespace {

constexpr const char *kPriority = "statusPriority";
constexpr const char *kMiddle = "statusCutMiddle";
constexpr const char *kDetail = "statusDetail";
constexpr const char *kOwnTip = "statusOwnTip"; // the bar's own panels: their design tips are not shown
constexpr int kUnnamed = 100;
// What a panel keeps however little room there is.
constexpr int kLeast = 40;

int priorityOf(const QLabel *l)
{
    const QVariant v = l->property(kPriority);
    return v.isValid() ? v.toInt() : kUnnamed;
}

int wholeWidth(const QLabel *l)
{
    if (l->text().isEmpty())
        return 0;
    // The text's measure (its bearings included), and a little air. Not the label's size hint: that
    // of a label with a fixed width is never less than the width, so a text that got shorter
    // would keep the room of the longer one.
    const QFontMetrics fm = l->fontMetrics();
    const int text = std::max({fm.horizontalAdvance(l->text()), fm.boundingRect(l->text()).width(),
                               fm.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, 2000), Qt::AlignLeft | Qt::AlignTop, l->text()).width()});
    const QMargins m = l->contentsMargins();
    return text + m.left() + m.right() + 2 * (l->margin() + l->frameWidth()) + 2;
}

// What a panel needs to be read: its whole text, but for a path cut in the middle, its start up to
// the path and the file's own name.
int readableWidth(const QLabel *l)
{
    const QString text = l->text();
    const qsizetype first = text.indexOf(QLatin1Char('/'));
    const qsizetype last = text.lastIndexOf(QLatin1Char('/'));
    if (!l->property(kMiddle).toBool() || first < 0 || first == last)
        return wholeWidth(l);
    const QString shortText = text.left(first) + QChar(0x2026) + text.mid(last);
    const QMargins m = l->contentsMargins();
    return std::min(wholeWidth(l), l->fontMetrics().horizontalAdvance(shortText) + m.left() + m.right() + 2 * l->margin() + 4);
}

} // namespace

StatusPanels::StatusPanels(QStatusBar *bar) : QObject(bar), m_bar(bar)
{
    bar->installEventFilter(this);
    for (QLabel *l : bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        take(l);
}

void StatusPanels::take(QLabel *label)
{
    if (label->property("statusTaken").toBool())
        return;
    label->setProperty("statusTaken", true);
    label->installEventFilter(this);
    label->setMinimumWidth(0);
}

void StatusPanels::setPriority(QLabel *label, int priority, bool cutInTheMiddle)
{
    take(label);
    label->setProperty(kPriority, priority);
    label->setProperty(kMiddle, cutInTheMiddle);
    label->setProperty(kOwnTip, true);
    layOut();
}

void StatusPanels::setDetail(QLabel *label, const QString &detail)
{
    label->setProperty(kDetail, detail);
    // What the tool tip adds to the text is read by a screen reader too (empty: the label's own tip).
    label->setAccessibleDescription(detail);
}

QString StatusPanels::ShownText(const QLabel *label)
{
    const QFontMetrics fm = label->fontMetrics();
    const QString text = label->text();
    const int width = label->contentsRect().width() - 2 * label->margin();
    if (fm.horizontalAdvance(text) <= width)
        return text;
    if (!label->property(kMiddle).toBool())
        return fm.elidedText(text, Qt::ElideRight, width);
    // A path: the folders give way first, from the left; the start and the file's name stay.
    const qsizetype first = text.indexOf(QLatin1Char('/'));
    const qsizetype last = text.lastIndexOf(QLatin1Char('/'));
    if (first < 0 || last <= first)
        return fm.elidedText(text, Qt::ElideMiddle, width);
    const QString head = text.left(first) + QChar(0x2026);
    const QString folders = text.mid(first, last - first);
    const QString name = text.mid(last);
    for (qsizetype cut = 1; cut <= folders.size(); ++cut) {
        const QString shown = head + folders.mid(cut) + name;
        if (fm.horizontalAdvance(shown) <= width)
            return shown;
    }
    return fm.elidedText(head + name, Qt::ElideRight, width);
}

QString StatusPanels::ToolTipOf(const QLabel *label)
{
    QString tip = label->text();
    const QString detail = label->property(kDetail).toString();
    const QString own = label->property(kOwnTip).toBool() ? QString() : label->toolTip();
    for (const QString &more : {detail, own})
        if (!more.isEmpty() && more != tip)
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + more;
    return tip;
}

void StatusPanels::layOut()
{
    if (m_laying)
        return;
    m_laying = true;
    std::vector<QLabel *> panels;
    for (QLabel *l : m_bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (l->property("statusTaken").toBool() && !l->isHidden())
            panels.push_back(l);
    std::stable_sort(panels.begin(), panels.end(), [](const QLabel *a, const QLabel *b) { return priorityOf(a) < priorityOf(b); });
    int spacing = m_bar->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    if (m_bar->layout() && m_bar->layout()->spacing() > spacing)
        spacing = m_bar->layout()->spacing();
    spacing = std::max(spacing, 6);
    int room = m_bar->contentsRect().width() - spacing * int(panels.size() + 1) - 12;
    if (const QSizeGrip *grip = m_bar->findChild<QSizeGrip *>(); grip && grip->isVisible())
        room -= grip->width();
    std::vector<int> width(panels.size());
    for (std::size_t k = 0; k < panels.size(); ++k) {
        width[k] = std::min(wholeWidth(panels[k]), kLeast);
        room -= width[k];
    }
    // First what each needs to be read, in order; then the rest of their texts, in order, a path's
    // folders last: they matter less than the whole text of any other panel.
    enum class Which { All, NotPaths, Paths };
    const auto give = [&](int (*wanted)(const QLabel *), Which which) {
        for (std::size_t k = 0; k < panels.size() && room > 0; ++k) {
            const bool path = panels[k]->property(kMiddle).toBool();
            if ((which == Which::NotPaths && path) || (which == Which::Paths && !path))
                continue;
            const int more = std::clamp(wanted(panels[k]) - width[k], 0, room);
            width[k] += more;
            room -= more;
        }
    };
    give(readableWidth, Which::All);
    give(wholeWidth, Which::NotPaths);
    give(wholeWidth, Which::Paths);
    // What is left goes to the file's panel (the second), which then reaches the next one.
    if (room > 0 && panels.size() >= 2)
        width[1] += room;
    for (std::size_t k = 0; k < panels.size(); ++k)
        if (panels[k]->minimumWidth() != width[k] || panels[k]->maximumWidth() != width[k]) {
            panels[k]->setFixedWidth(width[k]);
            // The label keeps the size hint it had at its former width; setting its indent drops it.
            panels[k]->setIndent(panels[k]->indent());
        }
    m_laying = false;
}

bool StatusPanels::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar) {
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
            if (auto *l = qobject_cast<QLabel *>(static_cast<QChildEvent *>(event)->child()))
                take(l);
            break;
        case QEvent::LayoutRequest:
        case QEvent::Resize:
        case QEvent::Show:
            layOut();
            break;
        default:
            break;
        }
        return false;
    }
    auto *label = qobject_cast<QLabel *>(watched);
    if (!label)
        return false;
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter p(label);
        const QRect r = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        label->style()->drawItemText(&p, r, int(label->alignment()), label->palette(), label->isEnabled(), ShownText(label),
                                     label->foregroundRole());
        return true;
    }
    case QEvent::ToolTip: {
        const QString tip = ToolTipOf(label);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, label);
        return true;
    }
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        layOut();
        return false;
    default:
        return false;
    }
}
