// The View, Window and Help menus of the main window: the bars and the logo strip on and off, the
// summary report, the arrangement of the child windows and the window list, the help file; and
// the choice of the company logo by a click on the strip's picture.

#include "mainform.h"
#include "about.h"
#include "windowcommands.h"

#include "datafile/dbase.h"
#include "platform/colourscheme.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QToolBar>
#include <algorithm>

namespace {

// The help file's contents page.
constexpr int kHelpContents = 1100;

// The children that take part in an arrangement: shown, and not minimised for the tiles.
QList<QMdiSubWindow *> shownChildren(QMdiArea *area, bool minimised)
{
    QList<QMdiSubWindow *> out;
    for (QMdiSubWindow *w : area->subWindowList(QMdiArea::CreationOrder))
        if (!w->isHidden() && w->isMinimized() == minimised)
            out << w;
    return out;
}

// The height of the row of icons along the bottom of the area, 0 when nothing is minimised.
int iconRowHeight(QMdiArea *area)
{
    int h = 0;
    for (QMdiSubWindow *w : shownChildren(area, true))
        h = std::max(h, w->height());
    return h;
}

// One above the other (vertical stacking) or side by side, over the area left free by the icons.
void tile(QMdiArea *area, bool stacked)
{
    const QList<QMdiSubWindow *> children = shownChildren(area, false);
    if (children.isEmpty())
        return;
    const QRect free = area->viewport()->rect().adjusted(0, 0, 0, -iconRowHeight(area));
    const int n = int(children.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *w = children[i];
        if (w->isMaximized())
            w->showNormal();
        QRect r;
        if (stacked) {
            const int top = free.top() + free.height() * i / n, bottom = free.top() + free.height() * (i + 1) / n;
            r = QRect(free.left(), top, free.width(), bottom - top);
        } else {
            const int left = free.left() + free.width() * i / n, right = free.left() + free.width() * (i + 1) / n;
            r = QRect(left, free.top(), right - left, free.height());
        }
        w->setGeometry(r);
    }
}

// Each child at its own size (the free area's, when smaller), one title bar lower and further
// right than the one before and moved back inside the area where it would leave it, so every
// title bar shows; the steps start again at the top left when no title bar fits below. The
// active child ends in front.
void cascade(QMdiArea *area)
{
    QList<QMdiSubWindow *> children = shownChildren(area, false);
    if (children.isEmpty())
        return;
    QMdiSubWindow *active = area->activeSubWindow();
    if (children.removeOne(active))
        children << active;
    const QRect free = area->viewport()->rect().adjusted(0, 0, 0, -iconRowHeight(area));
    QPoint at = free.topLeft();
    for (QMdiSubWindow *w : children) {
        if (w->isMaximized())
            w->showNormal();
        QStyleOptionTitleBar bar;
        bar.initFrom(w);
        const int step = std::max(w->style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, w), 1);
        if (at.x() + step > free.right() + 1 || at.y() + step > free.bottom() + 1)
            at = free.topLeft();
        const QSize size = w->size().boundedTo(free.size());
        const QPoint place(std::max(free.left(), std::min(at.x(), free.right() + 1 - size.width())),
                           std::max(free.top(), std::min(at.y(), free.bottom() + 1 - size.height())));
        w->setGeometry(QRect(place, size));
        w->raise();
        at += QPoint(step, step);
    }
    if (active)
        area->setActiveSubWindow(active);
}

// The minimised children in rows along the bottom of the area, left to right, upwards.
void arrangeIcons(QMdiArea *area)
{
    const QRect free = area->viewport()->rect();
    int x = free.left(), bottom = free.bottom() + 1, rowHeight = 0;
    for (QMdiSubWindow *w : shownChildren(area, true)) {
        const QSize s = w->size();
        if (x > free.left() && x + s.width() > free.right() + 1) {
            x = free.left();
            bottom -= rowHeight;
            rowHeight = 0;
        }
        w->move(x, bottom - s.height());
        x += s.width();
        rowHeight = std::max(rowHeight, s.height());
    }
}

} // namespace

void MainForm::installViewMenus()
{
    const std::pair<const char *, void (MainForm::*)()> commands[] = {
        {"mnuViewToolBar", &MainForm::mnuViewToolBar_Click},
        {"mnuViewStatusBar", &MainForm::mnuViewStatusBar_Click},
        {"mnuViewCompany", &MainForm::mnuViewCompany_Click},
        {"mnuViewDarkScheme", &MainForm::mnuViewDarkScheme_Click},
        {"mnuViewSummaryReport", &MainForm::mnuViewSummaryReport_Click},
        {"mnuWindowCascade", &MainForm::mnuWindowCascade_Click},
        {"mnuWindowTileVertically", &MainForm::mnuWindowTileVertically_Click},
        {"mnuWindowTileHorizontally", &MainForm::mnuWindowTileHorizontally_Click},
        {"mnuWindowArrange", &MainForm::mnuWindowArrange_Click},
        {"mnuHelpContents", &MainForm::mnuHelpContents_Click},
        {"mnuHelpAbout", &MainForm::mnuHelpAbout_Click},
    };
    for (const auto &[entry, handler] : commands)
        setCommand(QString::fromLatin1(entry), [this, h = handler] { (this->*h)(); });
    // Both summary report windows belong to the summary report's part of the program.
    setCommandNeeds(QStringLiteral("mnuViewSummaryReport"), {WindowCommand::LiveSummaryReport, WindowCommand::SummaryReportEditor});
    setCommand(QStringLiteral("mnuViewAlarmLog"), [this] { runCommand(WindowCommand::AlarmLog); });
    setCommandNeeds(QStringLiteral("mnuViewAlarmLog"), {WindowCommand::AlarmLog});
}

// The check mark is set from what shows, not inverted: a checkable entry has already turned its
// own mark over when it is clicked. The bars' own hidden flag counts, so the toggles work before
// the window shows too.
void MainForm::mnuViewToolBar_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuViewToolBar_Click"), {
        [&] { Toolbar1->setVisible(Toolbar1->isHidden()); },
        [&] { menuEntry(QStringLiteral("mnuViewToolBar"))->setChecked(!Toolbar1->isHidden()); },
    });
}

void MainForm::mnuViewStatusBar_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuViewStatusBar_Click"), {
        [&] { StatusBar1->setVisible(StatusBar1->isHidden()); },
        [&] { menuEntry(QStringLiteral("mnuViewStatusBar"))->setChecked(!StatusBar1->isHidden()); },
    });
}

void MainForm::mnuViewCompany_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuViewCompany_Click"), {
        [&] { CompanyLogo->setVisible(CompanyLogo->isHidden()); },
        [] { gCompanyLogoVisible = !gCompanyLogoVisible; },
        [&] { menuEntry(QStringLiteral("mnuViewCompany"))->setChecked(!CompanyLogo->isHidden()); },
    });
}

void MainForm::mnuViewDarkScheme_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuViewDarkScheme_Click"), {
        [] { gDarkScheme = !gDarkScheme; },
        [&] { applyColourScheme(); },
    });
}

void MainForm::applyColourScheme()
{
    ColourScheme::Apply(gDarkScheme);
    // The work area behind the child windows has a brush of its own.
    if (!m_mdiBackground)
        m_mdiBackground = m_mdi->background();
    m_mdi->setBackground(gDarkScheme ? QBrush(QColor(20, 20, 22)) : *m_mdiBackground);
    menuEntry(QStringLiteral("mnuViewDarkScheme"))->setChecked(gDarkScheme);
}

void MainForm::mnuViewSummaryReport_Click()
{
    std::int16_t ready = 0;
    bool done = false;
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuViewSummaryReport_Click"), {
        [&] {
            // While acquiring the live window shows the rows as they are written.
            if (MainWindowState::Is(MainWindowState::AcquiringData)) {
                done = true;
                runCommand(WindowCommand::LiveSummaryReport);
            }
        },
        [&] {
            if (!done)
                ready = dbase::SummaryTableReady();
        },
        [&] {
            if (!done && ready == -2)
                dbase::AddSummaryTable();
        },
        [&] {
            if (!done)
                ready = dbase::SummaryTableReady();
        },
        [&] {
            if (done)
                return;
            if (ready == 0)
                runCommand(WindowCommand::SummaryReportEditor);
            else
                Dialogs::MsgBox(getmsg(QStringLiteral("Unable to locate / create the summary report"), 485), Dialogs::vbOKOnly);
        },
    });
}

void MainForm::mnuWindowCascade_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuWindowCascade_Click"), [&] { cascade(m_mdi); });
}

void MainForm::mnuWindowTileVertically_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuWindowTileVertically_Click"), [&] { tile(m_mdi, false); });
}

void MainForm::mnuWindowTileHorizontally_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuWindowTileHorizontally_Click"), [&] { tile(m_mdi, true); });
}

void MainForm::mnuWindowArrange_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuWindowArrange_Click"), [&] { arrangeIcons(m_mdi); });
}

void MainForm::mnuWindow1_Click(int index)
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuWindow1_Click"), [&] {
        // A child window names its element of the list in the property "windowEntry".
        for (QMdiSubWindow *w : m_mdi->subWindowList()) {
            if (w->property("windowEntry").toInt() == index) {
                if (w->isMinimized())
                    w->showNormal();
                m_mdi->setActiveSubWindow(w);
                w->raise();
                w->setFocus();
                return;
            }
        }
    });
}

void MainForm::mnuHelpContents_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuHelpContents_Click"), [&] { Help::ShowContext(gHelpFile, kHelpContents); });
}

void MainForm::mnuHelpAbout_Click()
{
    ErrorTrap::Run(windowTitle(), QStringLiteral("mnuHelpAbout_Click"), [&] {
        // An open box comes forward where it stands; a new one starts at the top left corner.
        if (m_about) {
            m_mdi->setActiveSubWindow(m_about);
            m_about->raise();
            return;
        }
        auto *box = new About;
        m_about = box;
        m_mdi->addSubWindow(box);
        box->Form_Load();
        box->show();
        m_mdi->setActiveSubWindow(box);
    });
}

void MainForm::CompanyLogo_Click()
{
    Dialogs::FileRequest req;
    req.filter = getmsg(QStringLiteral("Gaphics files (*.bmp;*.jpg;*.gif;*.wmf)|*.bmp;*.jpg;*.gif;*.wmf"), 395);
    req.initialDir = gLastDir;
    const QString file = Dialogs::GetOpenFileName(req);
    if (file.isEmpty())
        return;
    ErrorTrap::Run(getmsg(QStringLiteral("Logo file ... error"), 396), QStringLiteral("CompanyLogo_Click"), {
        [&] { gCompanyLogoFile = file; },
        [&] {
            QPixmap pm(file);
            if (pm.isNull())
                vb::Raise(481, getmsg(QStringLiteral("Invalid picture"), 20010) + QStringLiteral(": ") + file);
            LogoPicture->setPixmap(pm.scaledToHeight(CompanyLogo->height(), Qt::SmoothTransformation));
        },
    });
}
