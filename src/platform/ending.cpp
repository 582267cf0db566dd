/*
 * Holds the flag that the program is ending, which nothing here clears again, and writes to the
 * error stream what can no longer be shown in a box.
 */
#include "ending.h"

#include <QSet>
#include <cstdio>

namespace Ending {

namespace {
bool g_begun = false;
} // namespace

void Begin() { g_begun = true; }

bool Begun() { return g_begun; }

void Tell(const QString &title, const QString &text)
{
    static QSet<QString> told;
    if (text.isEmpty())
        return;
    QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The title is part of the comparison, so the same text under another title is written again.
    if (told.contains(line))
        return;
    told.insert(line);
    std::fputs((QStringLiteral("kora: ") + line.trimmed() + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace Ending
