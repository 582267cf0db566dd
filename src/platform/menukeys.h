#pragma once
// Accelerators of their own for the entries of a menu or the titles of a menu bar.

#include <QList>
#include <QString>

class QAction;
class QMenu;

namespace MenuKeys {

// `text` with its accelerator on its first letter or digit that none of `others` (self left out)
// uses; the text without one when all are taken.
QString OwnKey(const QString &text, const QList<QAction *> &others, const QAction *self);

// Moves the accelerator of each entry whose key an earlier entry has to a letter of its own (a
// menu of Qt's, as a translation gives it).
void GiveOwnKeys(QMenu *menu);

} // namespace MenuKeys
