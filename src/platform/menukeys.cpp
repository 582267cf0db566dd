/*
 * Gives clashing menu entries new accelerators. GiveOwnKeys walks the menu in order and passes an
 * entry whose key is already used to OwnKey with the entries before it, so the earlier entry keeps
 * its key.
 */
#include "menukeys.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSet>

namespace MenuKeys {

namespace {

// The key with its modifier as one number; 0 means the text has no accelerator.
int KeyOf(const QString &text)
{
    const QKeySequence key = QKeySequence::mnemonic(text);
    return key.isEmpty() ? 0 : key[0].toCombined();
}

} // namespace

QString OwnKey(const QString &text, const QList<QAction *> &others, const QAction *self)
{
    QSet<int> used;
    for (const QAction *a : others)
        if (a != self && !a->isSeparator())
            used.insert(KeyOf(a->text()));
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    for (int i = 0; i < plain.size(); ++i) {
        if (!plain[i].isLetterOrNumber())
            continue;
        // With "Save" and Alt+S taken, i = 1 gives "S&ave".
        const QString candidate = plain.left(i) + QLatin1Char('&') + plain.mid(i);
        if (!used.contains(KeyOf(candidate)))
            return candidate;
    }
    return plain;
}

void GiveOwnKeys(QMenu *menu)
{
    if (!menu)
        return;
    QSet<int> used;
    const QList<QAction *> entries = menu->actions();
    for (QAction *a : entries) {
        if (a->isSeparator())
            continue;
        const int key = KeyOf(a->text());
        if (key && used.contains(key)) {
            QList<QAction *> before;
            for (QAction *b : entries) {
                if (b == a)
                    break;
                before << b;
            }
            a->setText(OwnKey(a->text(), before, a));
        }
        // Read again, as the text may have just changed.
        used.insert(KeyOf(a->text()));
    }
}

} // namespace MenuKeys
