#pragma once
// Controls the conversion wizard's steps and the export window make alike.

#include <QtGlobal>

class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace CsvFormParts {

// A named button that never becomes the dialog's default: Enter does not press it.
QPushButton *button(QWidget *parent, const char *name, const QString &text);
QPushButton *button(QWidget *parent, const char *name, const QString &text, const QString &tip);
QLabel *label(QWidget *parent, const char *name, const QString &text);
// A sunken panel for what the window fills in: a file name, a count.
QLabel *panel(QWidget *parent, const char *name, const QString &text);
// What a finished writing says: how many rows went into which file, the count in its word's form.
QString rowsWritten(qint64 rows, const QString &file);

} // namespace CsvFormParts
