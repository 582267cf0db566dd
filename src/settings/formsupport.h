#pragma once
// What every dialog of the settings module does when it loads.

class QWidget;

namespace FormSupport {

// Centres the window on its screen, translates its texts and opens help at helpContext on F1
// (no help when helpContext is 0).
void FormLoad(QWidget *form, int helpContext);
// Translates the window's texts by form and control names (objectName).
void TranslateForm(QWidget *form);

} // namespace FormSupport
