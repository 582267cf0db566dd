#pragma once
// What every dialog of the settings module does when it loads.

class QPushButton;
class QString;
class QWidget;

namespace FormSupport {

// Centres the window on its screen, translates its texts and opens help at helpContext on F1
// (no help when helpContext is 0).
void FormLoad(QWidget *form, int helpContext);
// The dialog's O.K. button (the default: Enter, wherever the focus is) and its Cancel button
// (never taking Enter; Esc reaches it through the dialog's reject).
QPushButton *DefaultButton(QWidget *form, const QString &name, const QString &caption);
QPushButton *CancelButton(QWidget *form, const QString &name, const QString &caption);

} // namespace FormSupport
