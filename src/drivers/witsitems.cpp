/*
 * Builds the editable item boxes and the two-column grid around them, and reads back what the user
 * entered. ItemGrid makes the empty grid and FillItemGrid gives it one row and one box per name;
 * TypedCode and WholeIn later turn the text of a box into a code or a number.
 */
#include "witsitems.h"

#include "settings/wits.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStringList>
#include <QTableWidget>

namespace WitsItems {

QComboBox *ItemBox(QWidget *parent, const QString &objectName, const QString &stored)
{
    QStringList entries{QString()};
    for (const Wits::ItemInfo &item : Wits::RecordOneItems())
        entries << Wits::CodeText(item.code) + QStringLiteral("  ") + Wits::ItemName(item.code);
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(entries);
    const std::optional<int> code = Wits::ParseCode(stored);
    const QString shown = code ? Wits::CodeText(*code) : stored;
    // The two blanks belong to the search, so the whole code must match and not just its first
    // digits. Text that is no code skips the search and is shown unchanged.
    const int at = code ? box->findText(shown + QStringLiteral("  "), Qt::MatchStartsWith) : -1;
    if (at >= 0)
        box->setCurrentIndex(at);
    else
        box->setEditText(shown);
    // The code and the start of the name in view, not the end of a long name.
    box->lineEdit()->setCursorPosition(0);
    return box;
}

QTableWidget *ItemGrid(QWidget *parent, const QString &parameterHeader, const QString &itemHeader)
{
    auto *grid = new QTableWidget(parent);
    grid->setObjectName(QStringLiteral("grdItems"));
    grid->setColumnCount(2);
    grid->setHorizontalHeaderLabels({parameterHeader, itemHeader});
    grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid->setMinimumHeight(220);
    return grid;
}

std::vector<QComboBox *> FillItemGrid(QTableWidget *grid, const QStringList &names, const QStringList &stored)
{
    std::vector<QComboBox *> boxes;
    grid->setRowCount(int(names.size()));
    for (int r = 0; r < names.size(); ++r) {
        auto *name = new QTableWidgetItem(names[r]);
        name->setFlags(Qt::ItemIsEnabled);
        grid->setItem(r, 0, name);
        // value(r) gives an empty string when `stored` is shorter than `names`, so such a row
        // shows no item.
        QComboBox *box = ItemBox(grid, QStringLiteral("cboItem_%1").arg(r + 1), stored.value(r));
        grid->setCellWidget(r, 1, box);
        boxes.push_back(box);
    }
    grid->resizeColumnToContents(0);
    grid->setColumnWidth(0, grid->columnWidth(0) + grid->fontMetrics().averageCharWidth() * 2);
    return boxes;
}

// "0108  Name" gives "0108"; an empty box gives an empty string.
QString TypedCode(const QComboBox *box) { return box->currentText().trimmed().section(QLatin1Char(' '), 0, 0); }

std::optional<int> WholeIn(const QLineEdit *box, int low, int high)
{
    // Empty text, text with other characters and numbers too large for an int all fail the
    // conversion.
    bool ok = false;
    const int v = box->text().trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

} // namespace WitsItems
