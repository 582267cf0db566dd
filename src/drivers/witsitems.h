#pragma once
// The item column the WITS dialogs share: an editable box offering record 1's items (code, then
// name in the user's language) after an empty entry for "no item", and what was typed or picked.

#include <QString>

#include <QStringList>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QTableWidget;
class QWidget;

namespace WitsItems {

// The box showing `stored` (a code as stored): its entry when the code is in record 1's table,
// else the text itself.
QComboBox *ItemBox(QWidget *parent, const QString &objectName, const QString &stored);
// The grid of parameters and their items: a read-only name column and the item column, which
// takes the room left.
QTableWidget *ItemGrid(QWidget *parent, const QString &parameterHeader, const QString &itemHeader);
// One row a parameter, `names[k]` beside an item box showing `stored[k]`; the boxes, row 1 first.
// The name column takes the widest name in any font the rig computer has.
std::vector<QComboBox *> FillItemGrid(QTableWidget *grid, const QStringList &names, const QStringList &stored);
// The code typed or picked: the text up to the first blank.
QString TypedCode(const QComboBox *box);
// A whole number in the box within [low, high], or nothing.
std::optional<int> WholeIn(const QLineEdit *box, int low, int high);

} // namespace WitsItems
