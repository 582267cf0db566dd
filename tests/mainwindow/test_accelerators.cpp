// Every menu bar and menu of the program, in English and in Russian and in every state of the
// main window, gives each of its entries a key of its own: Alt and a letter opens one menu, and a
// letter in an open menu chooses one entry. Qt counts hidden and disabled entries too when it
// looks for the entry of a letter, so they count here. The main window's menus also give every
// entry a key (the list of open graph windows aside).

#include "mainwindow/mainform.h"
#include "opc/frmmainopc.h"
#include "opc/opcinstall.h"
#include "survey/editsur.h"
#include "survey/frontend.h"
#include "well3d/frm3dwell.h"
#include "languagewindowfixture.h"
#include "testsupport.h"

#include <QAction>
#include <QKeySequence>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

using namespace testing_kora;

namespace {

QString Shown(const QAction *a)
{
    return a->objectName() + QStringLiteral(" \"") + a->text() + QLatin1Char('"');
}

// What is wrong with the keys of one menu bar or menu, and of the menus it opens.
void Walk(const QString &where, const QList<QAction *> &entries, bool everyOne, QStringList &faults)
{
    QMap<QString, QStringList> byKey;
    for (QAction *a : entries) {
        if (a->isSeparator() || a->text().isEmpty())
            continue;
        const QKeySequence key = QKeySequence::mnemonic(a->text());
        if (!key.isEmpty())
            byKey[key.toString()] << Shown(a);
        else if (everyOne && !a->objectName().startsWith(QLatin1String("mnuWindow1")))
            faults << where + QStringLiteral(": no key for ") + Shown(a);
        if (QMenu *sub = a->menu())
            Walk(where + QStringLiteral(" > ") + a->text(), sub->actions(), everyOne, faults);
    }
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        if (it->size() > 1)
            faults << where + QStringLiteral(": ") + it.key() + QStringLiteral(" for ") + it->join(QStringLiteral(", "));
}

void WalkWindow(const QString &where, QWidget *window, bool everyOne, QStringList &faults)
{
    for (QMenuBar *bar : window->findChildren<QMenuBar *>())
        Walk(where + QStringLiteral(" menu bar"), bar->actions(), everyOne, faults);
    // Menus of their own (pop-up menus of grids and trees), not those a bar opens.
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        bool underBar = false;
        for (QMenuBar *bar : window->findChildren<QMenuBar *>())
            underBar = underBar || bar->actions().contains(menu->menuAction());
        if (!underBar && !qobject_cast<QMenu *>(menu->parent()))
            Walk(where + QStringLiteral(" ") + menu->objectName(), menu->actions(), false, faults);
    }
}

class AcceleratorTest : public LanguageWindowTest<KoraTest> {};

TEST_P(AcceleratorTest, EveryMenuHasKeysOfItsOwn)
{
    using namespace MainWindowState;
    QStringList faults;
    // The captions the states set: Pause, Resume, Playback; and Start after a Stop.
    for (const State *state : {&Ready, &ReadyToAcquire, &AcquiringData, &AcquiringPaused, &ReadyToPlayback, &PlayingBack,
                               &PlayingBackPaused, &Ready}) {
        form->ChangeCurrentStatus(Text(*state));
        WalkWindow(QStringLiteral("main window, ") + Text(*state) + QStringLiteral(","), form.get(), true, faults);
    }

    // The windows with menus of their own.
    OpcClient::Install(*form);
    QPointer<frmMainOPC> opc = frmMainOPC::Show(form.get());
    ASSERT_NE(opc, nullptr);
    WalkWindow(QStringLiteral("OPC client"), opc, true, faults);
    opc->close();

    frm3DWell::InstallCommand(*form);
    Frontend::ResizeResultArrays(2);
    gResultCount = 2;
    form->ChangeCurrentStatus(Text(Ready));
    form->menuEntry(QStringLiteral("mnuTools3DWell"))->trigger();
    ASSERT_NE(frm3DWell::Instance(), nullptr);
    // Its own menu as the user opens it: the window active.
    for (QMdiSubWindow *w : form->mdiArea()->subWindowList())
        if (w == frm3DWell::Instance() || w->widget() == frm3DWell::Instance())
            form->mdiArea()->setActiveSubWindow(w);
    WalkWindow(QStringLiteral("3D well profile"), frm3DWell::Instance(), true, faults);
    frm3DWell::Instance()->close();

    auto *editor = new EditSur;
    QMdiSubWindow *child = form->mdiArea()->addSubWindow(editor);
    editor->show();
    form->mdiArea()->setActiveSubWindow(child);
    WalkWindow(QStringLiteral("survey editor's window"), child, false, faults);
    WalkWindow(QStringLiteral("survey editor"), editor, false, faults);
    editor->close();

    EXPECT_TRUE(faults.isEmpty()) << language().toStdString() << ":\n" << faults.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, AcceleratorTest, ::testing::Values("English", "Russian"));

} // namespace
