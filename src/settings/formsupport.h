#pragma once
// What the dialogs share: their loading, their O.K. and Cancel buttons, and telling a refused box.

class QLineEdit;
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

// A box whose text is refused, told in one message box: the field as its label shows it, the
// text typed and what it must be (`mustBe`, a sentence in the user's language), under `heading`
// when one is given. The cursor then goes back into the box with the text selected.
void RefuseBox(QLineEdit *box, const QString &field, const QString &mustBe, const QString &heading, int buttons,
               const QString &title);

} // namespace FormSupport
