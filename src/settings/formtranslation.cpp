/*
 * Loads one language's texts from a database table into a map and writes them over the design
 * texts of a window. LoadLanguage builds the map under keys made of form and control name;
 * LoadFormData walks a form's own controls, rebuilds the same keys from the object names and sets
 * each text it finds. A control without a usable entry keeps its design text. TranslateForm does
 * this through the shared gForeignMesg.
 */
#include "formtranslation.h"

#include "platform/database.h"
#include "platform/vb.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QWidget>

// While this is null, TranslateForm leaves windows as they are.
clsLanguages *gForeignMesg = nullptr;

namespace {

// A window of its own inside or above the form (a graph window in the main window's work area,
// a dialog parented to it): it translates itself under its own name, and its controls may
// share names with the form's.
bool isOtherWindow(const QObject *o)
{
    const auto *w = qobject_cast<const QWidget *>(o);
    if (!w)
        return false;
    if (qobject_cast<const QMdiSubWindow *>(w) || qobject_cast<const QDialog *>(w) || qobject_cast<const QMainWindow *>(w))
        return true;
    // Menus are popups and a floating toolbar a tool window: both stay the form's controls.
    const Qt::WindowType type = w->windowType();
    // isWindow() alone would also be true of menus and floating toolbars, hence the test of the
    // type.
    return w->isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

// The form's own controls, parents before their children; other windows' subtrees are left out.
void collectOwnControls(const QObject *parent, QList<QObject *> &out)
{
    for (QObject *o : parent->children()) {
        // Skipping the object skips its whole subtree too, since the recursion below is not
        // reached.
        if (isOtherWindow(o))
            continue;
        out.append(o);
        collectOwnControls(o, out);
    }
}

} // namespace

void clsLanguages::LoadLanguage(const QString &strFileName, const QString &strLanguage)
{
    // The old texts go first, so a failed load or an unknown language leaves an empty map rather
    // than the previous language.
    m_items.clear();
    try {
        db::Connection con;
        con.open(strFileName, db::OpenMode::ReadOnly);
        // The language is a column name: it must be one the table has, and it is quoted.
        const QStringList columns = con.columnNames(QStringLiteral("Languages"));
        if (!columns.contains(strLanguage))
            return;
        db::Recordset rs = con.query(QStringLiteral("SELECT FormName,ControllName,English,Transelate,") +
                                     db::quoteIdentifier(strLanguage) + QStringLiteral(" FROM Languages;"));
        while (rs.next()) {
            try {
                cLanguagMesg m;
                // Form EqEditor and control Label2 give the key "EqEditor_Label2", the form in
                // which LoadFormData asks for it.
                m.CtlName = rs.value(0).toString() + QLatin1Char('_') + rs.value(1).toString();
                const QVariant fo = rs.value(4);
                if (fo.isValid())
                    m.ForeignMessage = fo.toString();
                const QVariant en = rs.value(2);
                if (en.isValid())
                    m.English = en.toString();
                // A flag that cannot be read as a Boolean counts as false; the inner catch keeps
                // the row, which is then stored but not shown.
                try {
                    const QVariant tr = rs.value(3);
                    m.Transelate = tr.isValid() && vb::CBool(tr.toString());
                } catch (const vb::VbError &) {
                    m.Transelate = false;
                }
                // Of several rows with the same key the first one read wins.
                if (!m_items.contains(m.CtlName))
                    m_items.insert(m.CtlName, m);
            } catch (const vb::VbError &) {
                // One bad row loses only itself.
            }
        }
    } catch (const vb::VbError &) {
        // A missing or unreadable database leaves every window in its design texts.
    }
}

// An empty result means leave the text alone: it covers a missing key, an empty translation and a
// row whose Transelate flag is off.
QString clsLanguages::textFor(const QString &key) const
{
    const auto it = m_items.constFind(key);
    if (it == m_items.constEnd() || it->ForeignMessage.isEmpty() || !it->Transelate)
        return QString();
    return it->ForeignMessage;
}

void clsLanguages::LoadFormData(QWidget *form) const
{
    if (m_items.isEmpty() || !form)
        return;
    const QString F = form->objectName();
    auto apply = [&](const QString &key, const std::function<void(const QString &)> &set) {
        const QString t = textFor(key);
        if (!t.isEmpty())
            set(t);
    };
    // The window title has the fixed control name "F".
    apply(F + QStringLiteral("_F"), [&](const QString &t) { form->setWindowTitle(t); });

    QList<QObject *> controls;
    collectOwnControls(form, controls);
    for (QObject *o : controls) {
        const QString C = o->objectName();
        // Without a name there is no key to look up; names starting with "qt_" are those Qt gives
        // to its internal widgets.
        if (C.isEmpty() || C.startsWith(QLatin1String("qt_")))
            continue;
        const QVariant index = o->property("index");
        // A control named Check1 with an index property of 2 on form Setup looks up
        // "Setup_Check1_2"; without the property it is "Setup_Check1". The tool tip key leaves the
        // index out.
        const QString captionKey = F + QLatin1Char('_') + C + (index.isValid() ? QLatin1Char('_') + index.toString() : QString());
        const QString tipKey = F + QLatin1Char('_') + C + QStringLiteral("_T_");
        if (auto *tb = qobject_cast<QToolBar *>(o)) {
            const QList<QAction *> buttons = tb->actions();
            // Toolbar buttons have no names in the keys; they go by position from 1, so inserting
            // or moving an action shifts the texts of those after it.
            for (int i = 0; i < buttons.size(); ++i) {
                QAction *a = buttons[i];
                const QString n = QString::number(i + 1);
                apply(F + QLatin1Char('_') + C + QLatin1Char('_') + n, [&](const QString &t) { a->setText(t); });
                apply(F + QLatin1Char('_') + C + QStringLiteral("_T_") + n, [&](const QString &t) { a->setToolTip(t); });
            }
            apply(tipKey, [&](const QString &t) { tb->setToolTip(t); });
            continue;
        }
        if (auto *sb = qobject_cast<QStatusBar *>(o)) {
            // Panels are the labels directly inside the status bar, numbered from 1 in the order
            // of its children.
            const QList<QLabel *> panels = sb->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
            for (int i = 0; i < panels.size(); ++i) {
                QLabel *l = panels[i];
                const QString n = QString::number(i + 1);
                apply(F + QLatin1Char('_') + C + QLatin1Char('_') + n, [&](const QString &t) { l->setText(t); });
                apply(F + QLatin1Char('_') + C + QStringLiteral("_T_") + n, [&](const QString &t) { l->setToolTip(t); });
            }
            continue;
        }
        // The plain QWidget case must stay last: menus, buttons, labels and group boxes are
        // widgets too, and would get only a tool tip there.
        if (auto *a = qobject_cast<QAction *>(o)) {
            apply(captionKey, [&](const QString &t) { a->setText(t); });
            apply(tipKey, [&](const QString &t) { a->setToolTip(t); });
        } else if (auto *m = qobject_cast<QMenu *>(o)) {
            apply(captionKey, [&](const QString &t) { m->setTitle(t); });
        } else if (auto *b = qobject_cast<QAbstractButton *>(o)) {
            apply(captionKey, [&](const QString &t) { b->setText(t); });
            apply(tipKey, [&](const QString &t) { b->setToolTip(t); });
        } else if (auto *l = qobject_cast<QLabel *>(o)) {
            apply(captionKey, [&](const QString &t) { l->setText(t); });
            apply(tipKey, [&](const QString &t) { l->setToolTip(t); });
        } else if (auto *g = qobject_cast<QGroupBox *>(o)) {
            apply(captionKey, [&](const QString &t) { g->setTitle(t); });
            apply(tipKey, [&](const QString &t) { g->setToolTip(t); });
        } else if (auto *w = qobject_cast<QWidget *>(o)) {
            // Controls without a caption (text boxes, lists, grids) still have tool tips.
            apply(tipKey, [&](const QString &t) { w->setToolTip(t); });
        }
    }
}

void TranslateForm(QWidget *form)
{
    if (gForeignMesg)
        gForeignMesg->LoadFormData(form);
}
