#include "witsitems.h"

#include "settings/wits.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStringList>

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
    const int at = code ? box->findText(shown + QStringLiteral("  "), Qt::MatchStartsWith) : -1;
    if (at >= 0)
        box->setCurrentIndex(at);
    else
        box->setEditText(shown);
    // The code and the start of the name in view, not the end of a long name.
    box->lineEdit()->setCursorPosition(0);
    return box;
}

QString TypedCode(const QComboBox *box) { return box->currentText().trimmed().section(QLatin1Char(' '), 0, 0); }

std::optional<int> WholeIn(const QLineEdit *box, int low, int high)
{
    bool ok = false;
    const int v = box->text().trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

} // namespace WitsItems
