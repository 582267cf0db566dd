/*
 * Reads the remembered graph windows from their settings text into a map keyed by slot, writes the
 * map back in the same form, and separately fits a rectangle into an area. Parsing drops bad
 * entries singly, so the others survive.
 */
#include "windowplaces.h"

#include "settings/parameters.h"

#include <QStringList>
#include <algorithm>

namespace Graph {

WindowPlaces ParseWindowPlaces(const QString &text)
{
    WindowPlaces places;
    for (const QString &entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int colon = entry.indexOf(QLatin1Char(':'));
        if (colon < 1)
            continue;
        bool ok = false;
        const int slot = entry.left(colon).trimmed().toInt(&ok);
        if (!ok || slot < 1 || slot > kMaxGraphSlots)
            continue;
        const QStringList f = entry.mid(colon + 1).split(QLatin1Char(','));
        if (f.size() != 5)
            continue;
        int n[4];
        // Stops at the first bad number, since a later good one would set the flag true again.
        bool all = true;
        for (int k = 0; k < 4 && all; ++k)
            n[k] = f[k].trimmed().toInt(&all);
        const QString state = f[4].trimmed();
        // The length test is needed because contains() also accepts an empty text or "nx".
        if (!all || n[2] <= 0 || n[3] <= 0 || state.size() != 1 || !QStringLiteral("nxi").contains(state))
            continue;
        // A slot named twice keeps its last entry.
        places[slot] = {QRect(n[0], n[1], n[2], n[3]), char(state[0].toLatin1())};
    }
    return places;
}

QString FormatWindowPlaces(const WindowPlaces &places)
{
    QStringList entries;
    for (const auto &[slot, p] : places)
        entries << QStringLiteral("%1:%2,%3,%4,%5,%6")
                       .arg(slot)
                       .arg(p.rect.x())
                       .arg(p.rect.y())
                       .arg(p.rect.width())
                       .arg(p.rect.height())
                       .arg(QLatin1Char(p.state));
    return entries.join(QLatin1Char(';'));
}

QRect FitIntoArea(QRect r, const QRect &area)
{
    if (area.isEmpty())
        return r;
    // Shrinking comes first: std::clamp needs its upper bound no lower than its lower one.
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    // QRect's right() is left + width - 1: for an area 0 to 799 and width 300, left is at most
    // 500.
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    return r;
}

} // namespace Graph
