/*
 * Makes the named buttons, labels and sunken panels that the conversion windows share, and words
 * the message after a finished writing; the richer variants build on the plainer ones, and the Qt
 * parent owns what they return.
 */
#include "formparts.h"

#include "platform/messages.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace CsvFormParts {

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, const QString &tip)
{
    QPushButton *b = button(parent, name, text);
    b->setToolTip(tip);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLabel *panel(QWidget *parent, const char *name, const QString &text)
{
    QLabel *l = label(parent, name, text);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

QString rowsWritten(qint64 rows, const QString &file)
{
    // The count picks the wording first; then one arg call fills both places together, so a %1 in
    // the file name is not taken for a place to fill.
    return Messages::counted(rows, {QStringLiteral("%1 row was written to %2"), 25202},
                             {QStringLiteral("%1 rows were written to %2"), 25203},
                             {QStringLiteral("%1 rows were written to %2"), 24303})
        .arg(QString::number(rows), QDir::toNativeSeparators(file));
}

} // namespace CsvFormParts
