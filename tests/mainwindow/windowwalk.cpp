/*
 * Walks the controls of a loaded window and reports, as lines of text, what a user could not read.
 * Clipped compares texts with their room, Unreadable measures contrast in a picture of the window,
 * and VisibleTexts passed to English finds words left untranslated; an empty list means nothing
 * was found. ExpectReadable runs them on one window and turns a non-empty list into a test
 * failure. Clipped and VisibleTexts share shownControls, while Unreadable takes a wider choice
 * from readableControls, asks textAreas where a control draws and samples that place with
 * MeasureInk. Unreadable briefly enables disabled controls, so it touches the window it looks at.
 */
#include "windowwalk.h"

#include "ink.h"
#include "platform/picturebox.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionTitleBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace windowwalk {

namespace {

// A caption as drawn: "&" marks the access key and "&&" stands for "&".
QString drawn(QString text)
{
    // The doubled "&" is parked under a control character first; were single ones removed straight
    // away, both halves of "&&" would go. "Save && &Close" becomes "Save & Close".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Width in pixels of the longest line of a text that may hold line breaks; an empty text gives 0.
int widest(const QFontMetrics &fm, const QString &text)
{
    int w = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// The name a report line uses for a control: its object name, or its class name where it has none.
// A control with an "index" property gets that in brackets, so member 2 of an array called Option
// reads Option(2) and can be told from its neighbours.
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
    // Climbs from the parent, not from the widget itself, so a list or combo box is kept while
    // whatever lies inside it is dropped. The window is tested too before the climb ends, so
    // children of a window that is itself a scroll area count as inner parts.
    for (const QWidget *p = w->parentWidget(); p && p != window->parentWidget(); p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(p) || qobject_cast<const QComboBox *>(p))
            return true;
        if (p == window)
            break;
    }
    // A size grip shows no text, and the "qt_" prefix marks helper widgets that Qt names itself.
    return qobject_cast<const QSizeGrip *>(w) || w->objectName().startsWith(QLatin1String("qt_"));
}

// The controls that Clipped and VisibleTexts look at, at any depth below the window. Since
// innerPart drops what lies in a scroll area, the child windows of an MDI area are not among them
// when the main window is walked.
QList<QWidget *> shownControls(QWidget *window)
{
    QList<QWidget *> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Dialogs and popup menus are children by ownership but windows of their own, so they are
        // left out. isVisibleTo asks whether the control would show if the window did, so this
        // also works on a window not yet on screen.
        if (w->isWindow() || !w->isVisibleTo(window) || innerPart(w, window))
            continue;
        out << w;
    }
    return out;
}

// Adds a line to `out` if the text and 8 pixels of margin exceed `width`. A text of 50 pixels
// needs 58: a column of 58 passes and one of 57 is reported. Callers with another margin adjust
// the width they pass.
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


double contrastOf(QRgb a, QRgb b) { return testing_kora::Contrast(a, b); }

QString colourName(QRgb c) { return QColor(c).name(); }

// A part of a control that shows a text or a picture, in the control's coordinates.
struct TextArea {
    // What the report calls this area: the control's name, with a cell, heading, tab number, menu
    // caption or command added where one control has several.
    QString name;
    QRect rect;
    bool picture = false; // a picture box: drawn by the program, may be blank
};

// The cells and headings of a list or grid in sight.
void itemAreas(QList<TextArea> &out, QAbstractItemView *v, const QString &name)
{
    // Adds an area for each filled cell and heading that is far enough in sight to be measured. A
    // view without a model adds nothing.
    const QAbstractItemModel *m = v->model();
    if (!m)
        return;
    // visualRect answers in the viewport's coordinates, while a TextArea is in the view's own.
    // Cells are clipped against `port` first and then moved by `at`, which steps over the frame
    // and the headings.
    const QRect port = v->viewport()->rect();
    const QPoint at = v->viewport()->geometry().topLeft();
    const auto hiddenColumn = [v](int c) {
        if (auto *t = qobject_cast<QTableView *>(v))
            return t->isColumnHidden(c);
        if (auto *t = qobject_cast<QTreeView *>(v))
            return t->isColumnHidden(c);
        return false;
    };
    // Rows in the order drawn: a tree's open branches too.
    std::vector<QModelIndex> rows;
    // A tree has no flat row numbers, so it is followed downwards from the item at the top of the
    // viewport, which takes in open branches and passes over closed ones. An empty tree gives an
    // invalid index and no rows. Both ways stop at 60 rows to bound the work on a long list.
    if (auto *tree = qobject_cast<QTreeView *>(v)) {
        for (QModelIndex i = tree->indexAt(QPoint(1, 1)); i.isValid() && rows.size() < 60; i = tree->indexBelow(i))
            rows.push_back(i.siblingAtColumn(0));
    } else {
        // Counted from the model's first row, not from the first in sight; rows scrolled out of
        // view are left to the clipping below.
        for (int r = 0; r < m->rowCount() && rows.size() < 60; ++r)
            rows.push_back(m->index(r, 0));
    }
    for (const QModelIndex &row : rows) {
        // The columns are asked of the row's parent, since in a tree a branch may have its own
        // number of columns.
        for (int c = 0; c < m->columnCount(row.parent()); ++c) {
            const QModelIndex i = row.siblingAtColumn(c);
            if (hiddenColumn(c) || i.data().toString().trimmed().isEmpty())
                continue;
            // A cell at the edge shows its text where it shows most of it.
            const QRect cell = v->visualRect(i), r = cell.intersected(port).adjusted(1, 1, -1, -1);
            // The 2 taken off matches the one-pixel inset on both sides. A cell 100 wide with 45
            // in view leaves 43, which passes the limit of 40; with 41 in view it leaves 39 and is
            // skipped. A cell 30 wide has to be in view whole, as its limit is 28.
            if (r.width() >= std::min(cell.width() - 2, 40) && r.height() >= std::min(cell.height() - 2, 12))
                out << TextArea{QStringLiteral("%1 cell %2,%3").arg(name).arg(row.row()).arg(c), r.translated(at)};
        }
    }
    QList<QHeaderView *> headers;
    if (auto *t = qobject_cast<QTableView *>(v))
        headers << t->horizontalHeader() << t->verticalHeader();
    else if (auto *t = qobject_cast<QTreeView *>(v))
        headers << t->header();
    for (QHeaderView *h : headers) {
        // isVisible is true only when the window itself is shown, unlike the isVisibleTo test used
        // for controls, so headings are measured on a shown window.
        if (!h->isVisible())
            continue;
        for (int s = 0; s < h->count(); ++s) {
            if (h->isSectionHidden(s) || m->headerData(s, h->orientation()).toString().trimmed().isEmpty())
                continue;
            // The section's place is along the header's length, so it becomes x for a horizontal
            // header and y for a vertical one; the other side is the header's full height or
            // width.
            const int pos = h->sectionViewportPosition(s), size = h->sectionSize(s);
            QRect r = h->orientation() == Qt::Horizontal ? QRect(pos, 0, size, h->height()) : QRect(0, pos, h->width(), size);
            // Kept before clipping: a narrow section is held to its own width, a wide one to 40
            // pixels in sight.
            const QRect whole = r;
            r = r.intersected(h->rect()).adjusted(2, 2, -2, -2);
            // The header is a child of the view, so its top left corner moves the area from header
            // to view coordinates.
            if (r.width() >= std::min(whole.width() - 4, 40) && r.height() > 2)
                out << TextArea{QStringLiteral("%1 heading %2").arg(name).arg(s), r.translated(h->geometry().topLeft())};
        }
    }
}

// Every control in sight whose texts are looked at on their own: the parts Qt makes inside a box,
// a list or a spin box are looked at through it.
QList<QWidget *> readableControls(QWidget *window)
{
    // Wider than shownControls: only lists, grids, text editors, combo and spin boxes hide their
    // inner parts here. A control inside a plain scroll area, or inside a child window of an MDI
    // area, is taken. The climb stops below the window, so the window's own class does not count.
    QList<QWidget *> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisibleTo(window) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        bool inner = false;
        for (const QWidget *p = w->parentWidget(); p && p != window && !inner; p = p->parentWidget())
            inner = qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractItemView *>(p) ||
                    qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QTextEdit *>(p) ||
                    qobject_cast<const QPlainTextEdit *>(p);
        if (!inner)
            out << w;
    }
    return out;
}

// Where a control shows its text or picture.
QList<TextArea> textAreas(QWidget *w, const QString &name)
{
    // Tries the control's class branch by branch and asks the style where the text goes, so that
    // borders, check marks and arrows are not measured as ink. A control that shows no text, or is
    // of no class handled here, gives an empty list, and Unreadable passes it over.
    QList<TextArea> out;
    const auto add = [&](const QRect &r) {
        if (r.width() > 0 && r.height() > 0)
            out << TextArea{name, r};
    };
    if (auto *l = qobject_cast<QLabel *>(w)) {
        // A label showing just a pixmap has an empty text and so gives no area.
        if (!l->text().trimmed().isEmpty())
            add(l->contentsRect());
    } else if (auto *b = qobject_cast<QPushButton *>(w)) {
        if (!b->text().trimmed().isEmpty() || !b->icon().isNull()) {
            QStyleOptionButton opt;
            // initFrom copies the control's rectangle, state, palette and font metrics into the
            // option. The style works from these, so they have to be filled in before it is asked
            // for a rectangle; the same holds for the options below.
            opt.initFrom(b);
            opt.text = b->text();
            opt.icon = b->icon();
            opt.iconSize = b->iconSize();
            add(b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b));
        }
    } else if (auto *c = qobject_cast<QCheckBox *>(w)) {
        if (!c->text().trimmed().isEmpty()) {
            QStyleOptionButton opt;
            opt.initFrom(c);
            opt.text = c->text();
            // The contents rectangle leaves out the check mark's box, whose dark outline would
            // otherwise pass for readable text.
            add(c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c));
        }
    } else if (auto *r = qobject_cast<QRadioButton *>(w)) {
        if (!r->text().trimmed().isEmpty()) {
            QStyleOptionButton opt;
            opt.initFrom(r);
            opt.text = r->text();
            add(r->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, r));
        }
    } else if (auto *t = qobject_cast<QToolButton *>(w)) {
        // A toolbar's button by its command.
        const QString command = t->defaultAction() ? t->defaultAction()->data().toString() : QString();
        // Tool buttons on a bar often have no object name of their own, so the command held in the
        // action's data tells them apart in the report. The inset of 2 keeps the button's edge
        // out.
        if (!t->icon().isNull() || !t->text().trimmed().isEmpty())
            out << TextArea{command.isEmpty() ? name : name + QLatin1Char(' ') + command, t->rect().adjusted(2, 2, -2, -2)};
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        // displayText is what the field draws, such as dots for a password, and a placeholder
        // counts because it is seen while the field is empty.
        if (!e->displayText().trimmed().isEmpty() || !e->placeholderText().trimmed().isEmpty()) {
            QStyleOptionFrame opt;
            opt.initFrom(e);
            // The style insets the text by this frame width; a frameless field has to pass 0 or
            // its area would come out too small.
            opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
            add(e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e));
        }
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        if (!c->currentText().trimmed().isEmpty()) {
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            opt.editable = c->isEditable();
            opt.frame = c->hasFrame();
            add(c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c));
        }
    } else if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) {
        // The text of a spin box is drawn by the line edit inside it, which readableControls
        // leaves out as an inner part, so its place is taken from here.
        if (auto *e = s->findChild<QLineEdit *>(); e && !s->text().trimmed().isEmpty())
            add(e->geometry());
    } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
        if (!g->title().trimmed().isEmpty()) {
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.lineWidth = 1;
            opt.textAlignment = g->alignment();
            // The style works out the label's place from the parts and features set here: a check
            // box in the title moves the label along, and a flat box may place it differently.
            opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            if (g->isCheckable())
                opt.subControls |= QStyle::SC_GroupBoxCheckBox;
            if (g->isFlat())
                opt.features |= QStyleOptionFrame::Flat;
            add(g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g));
        }
    } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
        // One area for each captioned tab, so that a selected tab and the others, drawn in
        // different colours, are judged apart.
        for (int i = 0; i < tabs->count(); ++i)
            if (!tabs->tabText(i).trimmed().isEmpty())
                out << TextArea{QStringLiteral("%1[%2]").arg(name).arg(i), tabs->tabRect(i).adjusted(3, 3, -3, -3)};
    } else if (auto *bar = qobject_cast<QMenuBar *>(w)) {
        // Named by the caption as drawn, for instance "menubar Tools", since the geometry belongs
        // to the action and there is no widget to name.
        for (QAction *a : bar->actions())
            if (a->isVisible() && !a->text().trimmed().isEmpty())
                out << TextArea{QStringLiteral("%1 %2").arg(name, drawn(a->text())), bar->actionGeometry(a)};
    } else if (auto *te = qobject_cast<QTextEdit *>(w)) {
        if (!te->toPlainText().trimmed().isEmpty())
            add(te->viewport()->geometry());
    } else if (auto *pe = qobject_cast<QPlainTextEdit *>(w)) {
        if (!pe->toPlainText().trimmed().isEmpty())
            add(pe->viewport()->geometry());
    } else if (auto *v = qobject_cast<QAbstractItemView *>(w)) {
        itemAreas(out, v, name);
    } else if (dynamic_cast<PictureBox *>(w)) {
        // The whole box is the area, and `picture` makes Unreadable accept it when nothing is
        // drawn there.
        out << TextArea{name, w->rect(), true};
    }
    return out;
}

// The title on a child window's frame, where it shows one.
std::optional<TextArea> titleArea(QWidget *window)
{
    // Empty for anything but a framed, titled MDI child window that is not maximized: a maximized
    // one has no title bar of its own to measure.
    auto *sub = qobject_cast<QMdiSubWindow *>(window);
    if (!sub || sub->isMaximized() || sub->windowTitle().isEmpty() || sub->windowFlags().testFlag(Qt::FramelessWindowHint))
        return std::nullopt;
    QStyleOptionTitleBar opt;
    opt.initFrom(sub);
    opt.text = sub->windowTitle();
    // The flags tell the style which buttons the bar has, and so how much room they leave for the
    // label.
    opt.titleBarFlags = sub->windowFlags();
    opt.subControls = QStyle::SC_All;
    // initFrom set the rectangle of the whole window. It is cut down to the bar's height, or the
    // style would place the label as if the bar filled the window.
    opt.rect = QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, sub));
    return TextArea{QStringLiteral("title"), sub->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, sub)};
}

// Words a measurement for the report: two colours as #rrggbb and the contrast with two decimals,
// so 4.5 reads "4.50:1".
QString inkText(const Ink &i)
{
    return QStringLiteral("%1 on %2, %3:1").arg(colourName(i.ink), colourName(i.back)).arg(i.contrast, 0, 'f', 2);
}

} // namespace

// One line for each text or control that does not fit; nothing is changed in the window. The
// branches go by class, and the sizes are worked out from font metrics and the style, so no
// picture is needed.
QStringList Clipped(QWidget *window)
{
    QStringList out;
    // frameGeometry takes in the title bar and borders, so a window whose contents fit but whose
    // frame sticks out is reported too. availableGeometry leaves out the space of a task bar.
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
        // Reported once and left there: with no width or height, the text checks below would just
        // repeat it.
        if (w->width() <= 0 || w->height() <= 0) {
            out << name + QStringLiteral(": no room at all");
            continue;
        }
        // A child is drawn no further than its parent's edge, so geometry outside the parent's
        // rectangle means a part of the control is cut away.
        if (QWidget *p = w->parentWidget(); p && !p->rect().contains(w->geometry()))
            out << QStringLiteral("%1: cut off by %2").arg(name, nameOf(p));

        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty())
                continue;
            // A wrapped label may be as narrow as it likes; what counts is the height its text
            // takes at the present width.
            if (l->wordWrap()) {
                if (l->heightForWidth(l->width()) > l->height())
                    out << QStringLiteral("%1: \"%2\" needs %3 high, has %4").arg(name, l->text()).arg(l->heightForWidth(l->width())).arg(l->height());
                continue;
            }
            // The "&" is taken out unless the label is set to rich text, where it can begin an
            // entity and has to stay.
            const QString t = l->textFormat() == Qt::RichText ? l->text() : drawn(l->text());
            const QSize need = l->sizeHint();
            // The width comes from the size hint, margins included, and the height from the lines:
            // a text with two line breaks has 3 lines, so at a font height of 15 it needs 45
            // pixels inside the label's margins.
            if (need.width() > l->width() || fm.height() * int(t.count(QLatin1Char('\n')) + 1) > l->contentsRect().height())
                out << QStringLiteral("%1: \"%2\" needs %3x%4, has %5x%6")
                           .arg(name, t)
                           .arg(need.width())
                           .arg(need.height())
                           .arg(l->width())
                           .arg(l->height());
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            // Check boxes and radio buttons are both QAbstractButton, so the cast holds after
            // either test. Their size hint counts the mark and the gap beside it, not just the
            // caption.
            auto *b = static_cast<QAbstractButton *>(w);
            if (b->sizeHint().width() > b->width() || fm.height() > b->height())
                out << QStringLiteral("%1: \"%2\" needs %3, has %4").arg(name, drawn(b->text())).arg(b->sizeHint().width()).arg(b->width());
        } else if (auto *b = qobject_cast<QPushButton *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
            // An icon costs its width and a gap of 4, and 4 more are asked around the whole. A
            // caption of 60 beside an icon of 16 gives 80, and so needs 84 pixels of the contents
            // rectangle.
            int need = widest(fm, drawn(b->text()));
            if (!b->icon().isNull())
                need += b->iconSize().width() + 4;
            if (!b->text().isEmpty() && (need + 4 > room.width() || fm.height() > room.height()))
                out << QStringLiteral("%1: \"%2\" needs %3, has %4").arg(name, drawn(b->text())).arg(need + 4).arg(room.width());
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            QFont f = g->font();
            // The 16 pixels leave room for the frame beside the title, so a title 100 wide needs a
            // box of 116.
            const int need = QFontMetrics(f).horizontalAdvance(drawn(g->title())) + 16;
            if (!g->title().isEmpty() && need > g->width())
                out << QStringLiteral("%1: \"%2\" needs %3, has %4").arg(name, g->title()).arg(need).arg(g->width());
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            // With another echo mode the field draws dots or nothing, so the width of the real
            // text says nothing about what is seen.
            if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal)
                continue;
            QStyleOptionFrame opt;
            opt.initFrom(e);
            opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
            QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
            // Text margins set on the field take room away from the text inside the rectangle the
            // style gives.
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
            // Only the chosen entry is measured; the other entries of the list are not looked at
            // here.
            const int need = fm.horizontalAdvance(c->currentText()) + 4;
            if (!c->currentText().isEmpty() && need > room.width())
                out << QStringLiteral("%1: \"%2\" needs %3, has %4").arg(name, c->currentText()).arg(need).arg(room.width());
        } else if (auto *t = qobject_cast<QTreeWidget *>(w); t && !t->isHeaderHidden()) {
            // A list in columns: its headers and its rows, each in its column. A row's text is
            // drawn inside the style's focus margin and one pixel more on each side.
            const QFontMetrics cellFm(t->font());
            // With a style margin of 2 this is 2 * (2 + 1) = 6 pixels for both sides together.
            const int margin = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1);
            for (int col = 0; col < t->columnCount(); ++col) {
                if (t->isColumnHidden(col))
                    continue;
                // A heading is tested twice, by its bare text here and by the header's own hint
                // below, so one that is too narrow can give two lines.
                checkCell(out, QStringLiteral("%1 header %2").arg(name).arg(col), t->header()->fontMetrics(), t->headerItem()->text(col),
                          t->columnWidth(col));
                checkHeader(out, QStringLiteral("%1 header %2").arg(name).arg(col), *t->header(), col);
                // checkCell adds 8 of its own, so the width passed is raised by 8 and lowered by
                // the real margin. With a margin of 6 and a column of 100 it gets 102: a text of
                // 94 just fits and one of 95 is reported. Rows below the top level are not read.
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
            // rowAt gives -1 where no row lies. At the top that becomes row 0; at the bottom it
            // means the rows end above the edge, so the last row of the model is taken. An empty
            // model leaves `last` at -1 and the row loop does not run.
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
                        // The height of 1 << 15 is just a ceiling too high to matter, so the
                        // rectangle that comes back is as high as the text wrapped at the column's
                        // width.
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
                // A heading without an item shows its column number and is not checked; item()
                // below likewise gives null for a cell that was not filled.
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

// Gathers the window's captions, tips, menus and entries as "where: text", leaving out blank ones.
// English cuts a line at its first ": ", so that form has to be kept. Texts stay raw, with their
// "&", so a reported line can be searched for as it was written.
QStringList VisibleTexts(QWidget *window)
{
    QStringList out;
    const auto add = [&out](const QString &where, const QString &text) {
        if (!text.trimmed().isEmpty())
            out << where + QStringLiteral(": ") + text;
    };
    // A std::function rather than a plain lambda, because it calls itself for submenus. The path
    // grows with each level: an entry named open in a menu named file is listed as file/open. A
    // submenu's title goes under its own path.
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
                // The first row is read as headings when its items are enabled, since a grid may
                // keep its column titles there instead of in a header.
                if (QTableWidgetItem *i = t->item(0, c); i && i->flags().testFlag(Qt::ItemIsEnabled) && c < t->columnCount())
                    add(QStringLiteral("%1 row 0 col %2").arg(name).arg(c), i->text());
            }
        } else if (auto *bar = qobject_cast<QMenuBar *>(w)) {
            // An entry of the bar that opens no menu is passed over.
            for (QAction *a : bar->actions())
                if (a->menu() && a->isVisible())
                    addMenu(a->menu()->objectName(), a->menu());
        } else if (auto *tb = qobject_cast<QToolBar *>(w)) {
            // An action without an object name is called by the command in its data, so that the
            // line still tells which button it is.
            for (QAction *a : tb->actions())
                if (!a->isSeparator() && a->isVisible())
                    add(QStringLiteral("%1 %2 tip").arg(name, a->objectName().isEmpty() ? a->data().toString() : a->objectName()), a->toolTip());
        }
    }
    return out;
}

// Returns the entries that still hold a word in Latin letters once the `kept` texts are taken out.
// `kept` is a copy because it is sorted here. Entries are returned whole, with the place in front.
QStringList English(const QStringList &texts, QStringList kept)
{
    // Longest first: a short kept word ("OK") may stand inside a longer kept text, such as a
    // temporary folder's random name, and must not break it up before it is taken out whole.
    std::sort(kept.begin(), kept.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // Two letters in a row make a word, so a lone letter such as a drive or an axis name passes.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList out;
    for (const QString &entry : texts) {
        static const QRegularExpression pattern(QStringLiteral("\\*\\.\\w+"));
        // The place in front is cut off first: control names are in Latin letters and would make
        // each entry count as English. "Label1: OK" leaves "OK". An entry has to hold ": " for
        // this to cut at the right spot.
        QString text = entry.mid(entry.indexOf(QStringLiteral(": ")) + 2);
        // Taken out before and after the access keys go. A kept text with an "&" of its own, such
        // as a folder name, is found only before; a kept "OK" written as "O&K" is found only
        // after.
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

// Finds the background and the ink of one area by counting its colours. `area` is in the image's
// own pixels and is clipped to it; an area wholly outside gives an Ink as first made.
Ink MeasureInk(const QImage &image, const QRect &area)
{
    const QRect r = area.intersected(image.rect());
    Ink out;
    if (r.isEmpty())
        return out;
    // The background: the colour most of the area's edge has (a text or a picture rarely
    // reaches the edge of its place, and a picture may fill most of it).
    QHash<QRgb, int> counts, edge;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            // Alpha is forced to opaque so that two pixels of the same colour count as one
            // whatever the image's format.
            const QRgb c = image.pixel(x, y) | 0xFF000000u;
            ++counts[c];
            // The edge is a band two pixels wide: in an area of 10 by 10 it holds 100 - 36 = 64
            // pixels. In an area no more than 4 pixels high or wide it is everything.
            if (x - r.left() < 2 || r.right() - x < 2 || y - r.top() < 2 || r.bottom() - y < 2)
                ++edge[c];
        }
    int most = 0, edgePixels = 0;
    for (auto it = edge.constBegin(); it != edge.constEnd(); ++it) {
        edgePixels += it.value();
        if (it.value() > most) {
            most = it.value();
            // The ink starts out equal to the background, so an area where no ink is found still
            // carries usable colours.
            out.back = out.ink = it.key();
        }
    }
    // The colours of the background, a gradient's ends too: those a tenth of the edge has (a
    // letter touching the edge has less).
    QList<QRgb> backs;
    for (auto it = edge.constBegin(); it != edge.constEnd(); ++it)
        if (it.value() * 10 >= edgePixels)
            backs << it.key();
    // Pixels unlike every colour of the background by more than a style's shading, on the side of
    // it (lighter or darker) where the strongest of them lies: a text's letters, a picture's lines
    // rather than its fills.
    std::vector<std::pair<double, QRgb>> ink;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        const QRgb c = it.key();
        const bool unlike = std::all_of(backs.cbegin(), backs.cend(), [c](QRgb b) {
            // The largest difference in red, green or blue decides. On a white background a grey
            // of 240 is 15 away and counts as shading, while one of 230 is 25 away and counts as
            // ink. A colour close to one of the backgrounds is enough to rule it out.
            return std::max({std::abs(qRed(c) - qRed(b)), std::abs(qGreen(c) - qGreen(b)), std::abs(qBlue(c) - qBlue(b))}) >= 24;
        });
        if (unlike)
            ink.insert(ink.end(), std::size_t(it.value()), {contrastOf(c, out.back), c});
    }
    if (ink.empty())
        return out;
    // Darker than the background: standing further from white.
    const auto darkerThanBack = [&](QRgb c) { return contrastOf(c, qRgb(255, 255, 255)) > contrastOf(out.back, qRgb(255, 255, 255)); };
    const bool darker = darkerThanBack(std::max_element(ink.cbegin(), ink.cend())->second);
    // The strongest pixel is on the chosen side by definition, so at least one entry is left and
    // the ranking below has something to point at.
    ink.erase(std::remove_if(ink.begin(), ink.end(), [&](const auto &i) { return darkerThanBack(i.second) != darker; }), ink.end());
    out.pixels = int(ink.size());
    // Takes the contrast at the strongest twentieth: of 200 pixels that is index 10, the eleventh
    // strongest, and under 20 pixels it is the strongest itself. Letters have many fainter
    // smoothed pixels that would pull an average down, while a few stray strong ones do not
    // decide.
    const auto strong = ink.begin() + std::ptrdiff_t(ink.size() / 20);
    std::nth_element(ink.begin(), strong, ink.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    out.contrast = strong->first;
    out.ink = strong->second;
    return out;
}

// Reports the areas whose ink is missing or has a contrast below `least`, then the disabled
// controls that look enabled. Disabled texts have to reach `least` as well.
QStringList Unreadable(QWidget *window, double least)
{
    QStringList out;
    // One picture serves all the areas, taken before a control is switched on or off below.
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto check = [&](const TextArea &a, const QRect &inWindow) {
        const Ink i = MeasureInk(shot, inWindow);
        if (a.picture && i.pixels == 0)
            return; // nothing drawn
        const QString where = QStringLiteral("%1 (%2,%3 %4x%5)").arg(a.name).arg(inWindow.x()).arg(inWindow.y()).arg(inWindow.width()).arg(inWindow.height());
        if (i.pixels == 0)
            out << QStringLiteral("%1: no ink seen on %2").arg(where, colourName(i.back));
        else if (i.contrast < least)
            out << QStringLiteral("%1: %2").arg(where, inkText(i));
    };
    // The title's rectangle is already in the window's coordinates, because the window is the
    // framed one itself.
    if (const std::optional<TextArea> title = titleArea(window))
        check(*title, title->rect);
    for (QWidget *w : readableControls(window)) {
        const QList<TextArea> areas = textAreas(w, nameOf(w));
        if (areas.isEmpty())
            continue;
        for (const TextArea &a : areas) {
            // Not where another control lies over any part of it.
            const QRect r(w->mapTo(window, a.rect.topLeft()), a.rect.size());
            // childAt gives the topmost control at a point, or null where the window's own surface
            // shows. The control's own children count as itself, as with the editor inside a spin
            // box. Five points are asked, the centre and the corners, and one covered point is
            // enough to skip the area, since the ink there would belong to something else.
            const auto own = [&](const QPoint &p) {
                const QWidget *top = window->childAt(p);
                return !top || top == w || w->isAncestorOf(top);
            };
            if (own(r.center()) && own(r.topLeft()) && own(r.topRight()) && own(r.bottomLeft()) && own(r.bottomRight()))
                check(a, r);
        }
        // A control disabled by itself looks fainter than it does enabled.
        if (!w->testAttribute(Qt::WA_Disabled) || (w->parentWidget() && !w->parentWidget()->isEnabled()))
            continue;
        const QImage disabled = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Switched on just for the second picture and off again at once, so the window is left as
        // it was for the controls that follow.
        w->setEnabled(true);
        const QImage enabled = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        w->setEnabled(false);
        // Its ink visibly lighter or darker than the same control's enabled.
        const Ink off = MeasureInk(disabled, areas.front().rect), on = MeasureInk(enabled, areas.front().rect);
        // The two inks are compared with each other, not with their backgrounds: inks 1.2 apart
        // are reported, and from 1.3 on the difference counts as visible.
        if (contrastOf(off.ink, on.ink) < 1.3)
            out << QStringLiteral("%1: disabled, looks as it does enabled: %2, enabled %3 (inks %4:1 apart)")
                       .arg(areas.front().name, inkText(off), inkText(on))
                       .arg(contrastOf(off.ink, on.ink), 0, 'f', 2);
    }
    return out;
}

// Saves a picture of the window, making the folders on its path first because save does not create
// them. The suffix of `file` picks the format.
void Grab(QWidget *window, const QString &file)
{
    QDir().mkpath(QFileInfo(file).path());
    window->grab().save(file);
}

// The checks for one window in one language. They are EXPECT and not ASSERT, so clipped, faint and
// untranslated texts all show up in the same run.
void ExpectReadable(QWidget *window, const QString &language, const QString &name, QStringList kept)
{
    // The picture is saved before the checks, so it shows the window as it was loaded and is there
    // to look at when one of them fails.
    Grab(window, qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/%1/%2.png").arg(language, name));
    const QStringList clipped = Clipped(window);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
    const QStringList unreadable = Unreadable(window, kReadable);
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
    // Russian is written in Cyrillic, so a word in Latin letters stands out as untranslated; in a
    // language with Latin letters this test would say nothing. `kept` holds the names that may
    // stay as they are.
    if (language == QLatin1String("Russian")) {
        const QStringList english = English(VisibleTexts(window), kept);
        EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace windowwalk
