#include "windowwalk.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <gtest/gtest.h>

namespace windowwalk {

namespace {

// A caption as drawn: "&" marks the access key and "&&" stands for "&".
QString drawn(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

int widest(const QFontMetrics &fm, const QString &text)
{
    int w = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

QString nameOf(const QWidget *w)
{
    QString n = w->objectName();
    if (n.isEmpty())
        n = QString::fromLatin1(w->metaObject()->className());
    const QVariant index = w->property("index");
    if (index.isValid())
        n += QLatin1Char('(') + index.toString() + QLatin1Char(')');
    return n;
}

// Qt's own inner parts of a control (the line edit of a combo box, scroll bars, the viewport of
// a list) are laid out by Qt; they are looked at through their control.
bool innerPart(const QWidget *w, const QWidget *window)
{
    for (const QWidget *p = w->parentWidget(); p && p != window->parentWidget(); p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(p) || qobject_cast<const QComboBox *>(p))
            return true;
        if (p == window)
            break;
    }
    return qobject_cast<const QSizeGrip *>(w) || w->objectName().startsWith(QLatin1String("qt_"));
}

QList<QWidget *> shownControls(QWidget *window)
{
    QList<QWidget *> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisibleTo(window) || innerPart(w, window))
            continue;
        out << w;
    }
    return out;
}

void checkCell(QStringList &out, const QString &where, const QFontMetrics &fm, const QString &text, int width)
{
    // A cell draws its text inside a small margin on each side.
    if (!text.isEmpty() && fm.horizontalAdvance(text) + 8 > width)
        out << QStringLiteral("%1: \"%2\" needs %3 of %4").arg(where, text).arg(fm.horizontalAdvance(text) + 8).arg(width);
}

// A heading needs what its header asks for it: the text, the style's margins and room for a
// sort mark.
void checkHeader(QStringList &out, const QString &where, const QHeaderView &header, int col)
{
    const int need = header.sectionSizeHint(col);
    if (need > header.sectionSize(col))
        out << QStringLiteral("%1: \"%2\" needs %3 of %4")
                   .arg(where, header.model()->headerData(col, header.orientation()).toString())
                   .arg(need)
                   .arg(header.sectionSize(col));
}

} // namespace

QStringList Clipped(QWidget *window)
{
    QStringList out;
    if (QScreen *screen = window->screen()) {
        const QRect free = screen->availableGeometry();
        if (!free.contains(window->frameGeometry()))
            out << QStringLiteral("window %1x%2 at %3,%4 is not inside the screen's %5x%6")
                       .arg(window->frameGeometry().width())
                       .arg(window->frameGeometry().height())
                       .arg(window->frameGeometry().x())
                       .arg(window->frameGeometry().y())
                       .arg(free.width())
                       .arg(free.height());
    }
    for (QWidget *w : shownControls(window)) {
        const QString name = nameOf(w);
        const QFontMetrics fm = w->fontMetrics();
        if (w->width() <= 0 || w->height() <= 0) {
            out << name + QStringLiteral(": no room at all");
            continue;
        }
        if (QWidget *p = w->parentWidget(); p && !p->rect().contains(w->geometry()))
            out << QStringLiteral("%1: cut off by %2").arg(name, nameOf(p));

        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty())
                continue;
            if (l->wordWrap()) {
                if (l->heightForWidth(l->width()) > l->height())
                    out << QStringLiteral("%1: \"%2\" needs %3 high, has %4").arg(name, l->text()).arg(l->heightForWidth(l->width())).arg(l->height());
                continue;
            }
            const QString t = l->textFormat() == Qt::RichText ? l->text() : drawn(l->text());
            const QSize need = l->sizeHint();
            if (need.width() > l->width() || fm.height() * int(t.count(QLatin1Char('\n')) + 1) > l->contentsRect().height())
                out << QStringLiteral("%1: \"%2\" needs %3x%4, has %5x%6")
                           .arg(name, t)
                           .arg(need.width())
                           .arg(need.height())
                           .arg(l->width())
                           .arg(l->height());
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            auto *b = static_cast<QAbstractButton *>(w);
            if (b->sizeHint().width() > b->width() || fm.height() > b->height())
                out << QStringLiteral("%1: \"%2\" needs %3, has %4").arg(name, drawn(b->text())).arg(b->sizeHint().width()).arg(b->width());
        } else if (auto *b = qobject_cast<QPushButton *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
            int need = widest(fm, drawn(b->text()));
            if (!b->icon().isNull())
                need += b->iconSize().width() + 4;
            if (!b->text().isEmpty() && (need + 4 > room.width() || fm.height() > room.height()))
                out << QStringLiteral("%1: \"%2\" needs %3, has %4").arg(name, drawn(b->text())).arg(need + 4).arg(room.width());
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            QFont f = g->font();
            const int need = QFontMetrics(f).horizontalAdvance(drawn(g->title())) + 16;
            if (!g->title().isEmpty() && need > g->width())
                out << QStringLiteral("%1: \"%2\" needs %3, has %4").arg(name, g->title()).arg(need).arg(g->width());
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal)
                continue;
            QStyleOptionFrame opt;
            opt.initFrom(e);
            opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
            QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
            room = room.marginsRemoved(e->textMargins());
            const int need = fm.horizontalAdvance(e->text()) + 4; // Qt keeps 2 pixels each side
            if (need > room.width() || fm.height() > room.height())
                out << QStringLiteral("%1: \"%2\" needs %3x%4, has %5x%6")
                           .arg(name, e->text())
                           .arg(need)
                           .arg(fm.height())
                           .arg(room.width())
                           .arg(room.height());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            opt.editable = c->isEditable();
            opt.frame = c->hasFrame();
            const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
            const int need = fm.horizontalAdvance(c->currentText()) + 4;
            if (!c->currentText().isEmpty() && need > room.width())
                out << QStringLiteral("%1: \"%2\" needs %3, has %4").arg(name, c->currentText()).arg(need).arg(room.width());
        } else if (auto *t = qobject_cast<QTreeWidget *>(w); t && !t->isHeaderHidden()) {
            // A list in columns: its headers and its rows, each in its column. A row's text is
            // drawn inside the style's focus margin and one pixel more on each side.
            const QFontMetrics cellFm(t->font());
            const int margin = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1);
            for (int col = 0; col < t->columnCount(); ++col) {
                if (t->isColumnHidden(col))
                    continue;
                checkCell(out, QStringLiteral("%1 header %2").arg(name).arg(col), t->header()->fontMetrics(), t->headerItem()->text(col),
                          t->columnWidth(col));
                checkHeader(out, QStringLiteral("%1 header %2").arg(name).arg(col), *t->header(), col);
                for (int row = 0; row < t->topLevelItemCount(); ++row)
                    checkCell(out, QStringLiteral("%1 row %2 column %3").arg(name).arg(row).arg(col), cellFm,
                              t->topLevelItem(row)->text(col), t->columnWidth(col) + 8 - margin);
            }
        } else if (auto *t = qobject_cast<QTableView *>(w); t && !qobject_cast<QTableWidget *>(w) && t->model()) {
            // A grid over a model: its headings and the rows in sight, each as the grid draws it
            // (inside the style's focus margin and one pixel more each side, left of the grid
            // line); a wrapped cell by its lines in its row's height.
            const QAbstractItemModel &m = *t->model();
            const QFontMetrics cellFm(t->font());
            const int margin = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1) + (t->showGrid() ? 1 : 0);
            const int first = std::max(t->rowAt(0), 0);
            int last = t->rowAt(t->viewport()->height() - 1);
            if (last < 0)
                last = m.rowCount() - 1;
            for (int col = 0; col < m.columnCount(); ++col) {
                if (t->isColumnHidden(col))
                    continue;
                if (t->horizontalHeader()->isVisible())
                    checkHeader(out, QStringLiteral("%1 header %2").arg(name).arg(col), *t->horizontalHeader(), col);
                for (int row = first; row <= last; ++row) {
                    const QString text = m.index(row, col).data().toString();
                    if (text.isEmpty() || t->isRowHidden(row))
                        continue;
                    const QString where = QStringLiteral("%1 cell %2,%3").arg(name).arg(row).arg(col);
                    if (cellFm.horizontalAdvance(text) + margin <= t->columnWidth(col))
                        continue; // on its one line
                    if (t->wordWrap()) {
                        const int room = t->columnWidth(col) - margin;
                        const int high = cellFm.boundingRect(QRect(0, 0, room, 1 << 15), Qt::TextWordWrap, text).height();
                        if (high > t->rowHeight(row))
                            out << QStringLiteral("%1: \"%2\" needs %3 high in %4, has %5").arg(where, text).arg(high).arg(room).arg(t->rowHeight(row));
                    } else {
                        out << QStringLiteral("%1: \"%2\" needs %3 of %4").arg(where, text).arg(cellFm.horizontalAdvance(text) + margin).arg(t->columnWidth(col));
                    }
                }
            }
        } else if (auto *t = qobject_cast<QTableWidget *>(w)) {
            const QFontMetrics cellFm(t->font());
            for (int col = 0; col < t->columnCount(); ++col) {
                if (t->isColumnHidden(col))
                    continue;
                if (t->horizontalHeader()->isVisible())
                    if (QTableWidgetItem *h = t->horizontalHeaderItem(col))
                        checkCell(out, QStringLiteral("%1 header %2").arg(name).arg(col), t->horizontalHeader()->fontMetrics(), h->text(),
                                  t->columnWidth(col));
                for (int row = 0; row < t->rowCount(); ++row)
                    if (QTableWidgetItem *item = t->item(row, col))
                        checkCell(out, QStringLiteral("%1 cell %2,%3").arg(name).arg(row).arg(col), cellFm, item->text(), t->columnWidth(col));
            }
        }
    }
    return out;
}

QStringList VisibleTexts(QWidget *window)
{
    QStringList out;
    const auto add = [&out](const QString &where, const QString &text) {
        if (!text.trimmed().isEmpty())
            out << where + QStringLiteral(": ") + text;
    };
    const std::function<void(const QString &, QMenu *)> addMenu = [&](const QString &where, QMenu *m) {
        add(where, m->title());
        for (QAction *a : m->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            if (a->menu())
                addMenu(where + QLatin1Char('/') + a->objectName(), a->menu());
            else
                add(where + QLatin1Char('/') + a->objectName(), a->text());
        }
    };
    add(QStringLiteral("caption"), window->windowTitle());
    for (QWidget *w : shownControls(window)) {
        const QString name = nameOf(w);
        add(name + QStringLiteral(" tip"), w->toolTip());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(name, l->text());
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(name, b->text());
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            add(name, g->title());
        else if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                add(QStringLiteral("%1[%2]").arg(name).arg(i), c->itemText(i));
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            add(name + QStringLiteral(" placeholder"), e->placeholderText());
        else if (auto *tree = qobject_cast<QTreeWidget *>(w); tree && !tree->isHeaderHidden())
            for (int c = 0; c < tree->columnCount(); ++c)
                add(QStringLiteral("%1 header %2").arg(name).arg(c), tree->headerItem()->text(c));
        else if (auto *list = qobject_cast<QListWidget *>(w))
            for (int i = 0; i < list->count(); ++i)
                add(QStringLiteral("%1[%2]").arg(name).arg(i), list->item(i)->text());
        else if (auto *t = qobject_cast<QTableWidget *>(w)) {
            // The headers: the header row and column of a grid, or its own header.
            for (int c = 0; c < t->columnCount(); ++c) {
                if (QTableWidgetItem *h = t->horizontalHeaderItem(c); h && t->horizontalHeader()->isVisible())
                    add(QStringLiteral("%1 header %2").arg(name).arg(c), h->text());
                if (QTableWidgetItem *i = t->item(0, c); i && i->flags().testFlag(Qt::ItemIsEnabled) && c < t->columnCount())
                    add(QStringLiteral("%1 row 0 col %2").arg(name).arg(c), i->text());
            }
        } else if (auto *bar = qobject_cast<QMenuBar *>(w)) {
            for (QAction *a : bar->actions())
                if (a->menu() && a->isVisible())
                    addMenu(a->menu()->objectName(), a->menu());
        } else if (auto *tb = qobject_cast<QToolBar *>(w)) {
            for (QAction *a : tb->actions())
                if (!a->isSeparator() && a->isVisible())
                    add(QStringLiteral("%1 %2 tip").arg(name, a->objectName().isEmpty() ? a->data().toString() : a->objectName()), a->toolTip());
        }
    }
    return out;
}

QStringList English(const QStringList &texts, QStringList kept)
{
    // Longest first: a short kept word ("OK") may stand inside a longer kept text, such as a
    // temporary folder's random name, and must not break it up before it is taken out whole.
    std::sort(kept.begin(), kept.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList out;
    for (const QString &entry : texts) {
        static const QRegularExpression pattern(QStringLiteral("\\*\\.\\w+"));
        QString text = entry.mid(entry.indexOf(QStringLiteral(": ")) + 2);
        for (const QString &k : kept)
            text.remove(k);
        text = drawn(text);
        for (const QString &k : kept)
            text.remove(k);
        text.remove(pattern); // file patterns such as *.mdb
        if (text.contains(word))
            out << entry;
    }
    return out;
}

void Grab(QWidget *window, const QString &file)
{
    QDir().mkpath(QFileInfo(file).path());
    window->grab().save(file);
}

void ExpectReadable(QWidget *window, const QString &language, const QString &name, QStringList kept)
{
    Grab(window, qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/%1/%2.png").arg(language, name));
    const QStringList clipped = Clipped(window);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
    if (language == QLatin1String("Russian")) {
        const QStringList english = English(VisibleTexts(window), kept);
        EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace windowwalk
