#pragma once
// The item column the WITS dialogs share: an editable box offering record 1's items (code, then
// name in the user's language) after an empty entry for "no item", and what was typed or picked.

#include <QString>

#include <optional>

class QComboBox;
class QLineEdit;
class QWidget;

namespace WitsItems {

// The box showing `stored` (a code as stored): its entry when the code is in record 1's table,
// else the text itself.
QComboBox *ItemBox(QWidget *parent, const QString &objectName, const QString &stored);
// The code typed or picked: the text up to the first blank.
QString TypedCode(const QComboBox *box);
// A whole number in the box within [low, high], or nothing.
std::optional<int> WholeIn(const QLineEdit *box, int low, int high);

} // namespace WitsItems
