// The graph toolbar: the print preview, merging graphs (Copy in one window, Paste in another),
// splitting a curve off into a window of its own (Remove), and reading values back from the
// data file under the mouse (ReadValue).

#include "graphformnew.h"

#include "datafile/dbase.h"
#include "graph/globals.h"
#include "graph/graphdialogs.h"
#include "graph/readvalue.h"
#include "platform/dialogs.h"
#include "platform/vb.h"
#include "settings/graphgrouping.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QAction>
#include <QPointer>
#include <QToolBar>

namespace {

// The window Copy marked: a Paste moves its curve, and only while it is still the window of
// the marked slot.
QPointer<GraphFormNew> &copiedWindow()
{
    static QPointer<GraphFormNew> w;
    return w;
}

void setPasteOffered(int slot, bool offered)
{
    if (!GraphWindows::IsLoaded(slot))
        return;
    if (QAction *paste = gGraphForms[slot]->button(QStringLiteral("Paste")))
        paste->setEnabled(offered);
}

void offerPasteNowhere()
{
    for (int s = 1; s <= kMaxGraphSlots; ++s)
        setPasteOffered(s, false);
}

// The slots in use follow the merges and splits, so that a later rebuild of the windows makes
// the same windows again.
void dropUsedSlot(int slot)
{
    int k = 1;
    while (k <= gGraphFormCount && gGraphFormIndex[k] != slot)
        ++k;
    if (k > gGraphFormCount)
        return;
    for (; k < gGraphFormCount; ++k)
        gGraphFormIndex[k] = gGraphFormIndex[k + 1];
    gGraphFormIndex[gGraphFormCount] = 0;
    gGraphFormCount = std::int16_t(gGraphFormCount - 1);
}

bool slotInUse(int slot)
{
    for (int k = 1; k <= gGraphFormCount; ++k)
        if (gGraphFormIndex[k] == slot)
            return true;
    return gGraphFormLoaded[slot] != 0 || !gGraphForms[slot].isNull();
}

// The slot for a curve split off window `from`: the parameter's own index when that slot is
// free, else the lowest free one; 0 when every slot is taken.
int slotForSplit(int parameter, int from)
{
    if (parameter >= 1 && parameter <= kMaxGraphSlots && parameter != from && !slotInUse(parameter))
        return parameter;
    for (int s = 1; s <= kMaxGraphSlots; ++s)
        if (s != from && !slotInUse(s))
            return s;
    return 0;
}

} // namespace

void GraphFormNew::connectToolbar()
{
    connect(Toolbar1, &QToolBar::actionTriggered, this,
            [this](QAction *a) { Toolbar1_ButtonClick(a->data().toString()); });
}

void GraphFormNew::Toolbar1_MouseMove()
{
    trap(QStringLiteral("Toolbar1_MouseMove"), {[&] { DefaultPointer(); }});
}

void GraphFormNew::Toolbar1_ButtonClick(const QString &key)
{
    const int s = formIndex();
    const QString procedure = QStringLiteral("Toolbar1_ButtonClick");

    if (key == QLatin1String("Print")) {
        trap(procedure, {[&] {
            // The print page is drawn from the data file: a live graph that is not being
            // recorded has no rows there, and a file named from an earlier run holds another's.
            if (gLiveMode && !MainWindowLink::SaveData()) {
                // File, Record Data To... is off while acquiring; the main toolbar's recording
                // switch works whenever a live graph is open.
                Dialogs::MsgBox(getmsg(QStringLiteral("A live graph is printed from the data file it is being recorded to, and "
                                                      "nothing is being recorded now. To print it, switch recording on with the "
                                                      "Record button of the main toolbar (the one before Stop) and print once the "
                                                      "readings are in the file."),
                                       25251),
                                Dialogs::vbOKOnly | Dialogs::vbInformation, getmsg(QStringLiteral("KORA Graphs"), 172));
            } else if (gDataFileName.size() >= 2) {
                gPrintFormIndex = std::int16_t(s);
                GraphDialogs::ShowPrintGraph();
            } else {
                Dialogs::MsgBox(getmsg(QStringLiteral("File Name should be Supplied first."), 191), Dialogs::vbOKOnly);
            }
        }});
    } else if (key == QLatin1String("Copy")) {
        trap(procedure, {
            [&] {
                gCopiedGraph = std::int16_t(s);
                copiedWindow() = this;
            },
            [&] {
                for (int slot = 1; slot <= kMaxGraphSlots; ++slot)
                    if (slot != s)
                        setPasteOffered(slot, true);
            },
            [&] { button(QStringLiteral("Paste"))->setEnabled(false); },
        });
    } else if (key == QLatin1String("Paste")) {
        const int c = gCopiedGraph;
        bool stop = c == 0 || c == s;
        int n = 0, k = 0;
        trap(procedure, {
            [&] {
                // The marked window must still be there, as marked: one curve in its slot.
                if (stop || (copiedWindow() && copiedWindow().data() == gGraphForms[c].data() && GraphWindows::IsLoaded(c) &&
                             gNumberOfCurves[c] == 1))
                    return;
                stop = true;
                gCopiedGraph = 0;
                copiedWindow() = nullptr;
                offerPasteNowhere();
                Dialogs::MsgBox(getmsg(QStringLiteral("The copied graph has been closed or changed; copy it again."), 21201),
                                Dialogs::vbOKOnly | Dialogs::vbExclamation, getmsg(QStringLiteral("KORA Graphs"), 172));
            },
            [&] {
                if (stop)
                    return;
                n = gNumberOfCurves[s];
                if (n > 63) {
                    stop = true;
                    Dialogs::MsgBox(getmsg(QStringLiteral("Unable to Paste on this Graph, max. number of curves is "), 360) +
                                        QStringLiteral("64"),
                                    Dialogs::vbOKOnly, getmsg(QStringLiteral("KORA Graphs"), 172));
                }
            },
            [&] {
                if (stop)
                    return;
                k = gGraphParams(1, c);
                gDisplayParameters[k].FormIndex = std::int16_t(s);
            },
            [&] {
                if (stop)
                    return;
                gNumberOfCurves[c] = 0;
                dropUsedSlot(c);
            },
            [&] {
                if (stop)
                    return;
                gNumberOfCurves[s] = std::int16_t(n + 1);
                gGraphParams(n + 1, s) = std::int16_t(k);
            },
            [&] {
                if (stop)
                    return;
                // Cleared before the copied window goes: the window activated then offers no Paste.
                gCopiedGraph = 0;
                copiedWindow() = nullptr;
                offerPasteNowhere();
            },
            [&] {
                // The curve's readings plotted on the copied window come with it.
                if (!stop && gGraphForms[c])
                    m_page->TakePlotted(gGraphForms[c]->page(), k, false);
            },
            [&] {
                if (!stop)
                    GraphWindows::UnloadWindow(c);
            },
            [&] {
                if (!stop)
                    RebuildInPlace();
            },
        });
    } else if (key == QLatin1String("Remove")) {
        int chosen = -1;
        const int n = gNumberOfCurves[s];
        trap(procedure, {
            [&] {
                if (n == 2) {
                    chosen = 2;
                } else if (n > 2) {
                    QStringList names;
                    for (int i = 2; i <= n; ++i)
                        names << gDisplayParameters[gGraphParams(i, s)].name;
                    const int j = chooseFromList(getmsg(QStringLiteral("Remove Parameter from Graph"), 362),
                                                 getmsg(QStringLiteral("Select the Parameter to Remove"), 363), names);
                    chosen = j >= 0 ? j + 2 : -1;
                }
            },
            [&] {
                if (chosen >= 2)
                    RemoveParameter(chosen);
            },
        });
    } else if (key == QLatin1String("ReadValue")) {
        trap(procedure, {[&] {
            const int n = gNumberOfCurves[s];
            if (n == 1) {
                ReadValueCurve = 1;
                bReadValue = true;
                return;
            }
            QStringList names;
            for (int i = 1; i <= n; ++i)
                names << gDisplayParameters[gGraphParams(i, s)].name;
            const int j = chooseFromList(getmsg(QStringLiteral("Read Value from Graph"), 193),
                                         getmsg(QStringLiteral("Select the Parameter to Read"), 194), names);
            if (j >= 0) {
                ReadValueCurve = j + 1;
                bReadValue = true;
            }
        }});
    }
}

void GraphFormNew::RemoveParameter(int n)
{
    const int t = formIndex();
    const int count = gNumberOfCurves[t];
    int k = 0, slot = 0;
    bool stop = n < 2 || n > count;
    trap(QStringLiteral("RemoveParameter"), {
        [&] {
            if (stop)
                return;
            k = gGraphParams(n, t);
            // The parameter's own slot may be taken by another window, or be this one.
            slot = slotForSplit(k, t);
            if (slot == 0) {
                stop = true;
                Dialogs::MsgBox(getmsg(QStringLiteral("No graph is free for the parameter; it stays on this graph."), 21202),
                                Dialogs::vbOKOnly | Dialogs::vbExclamation, getmsg(QStringLiteral("KORA Graphs"), 172));
            }
        },
        [&] {
            if (!stop)
                gDisplayParameters[k].FormIndex = std::int16_t(slot);
        },
        [&] {
            if (stop)
                return;
            gGraphParams(1, slot) = std::int16_t(k);
            gNumberOfCurves[slot] = 1;
            gGraphFormCount = std::int16_t(gGraphFormCount + 1);
            gGraphFormIndex[gGraphFormCount] = std::int16_t(slot);
        },
        [&] {
            if (stop)
                return;
            for (int i = n; i <= count - 1; ++i)
                gGraphParams(i, t) = gGraphParams(i + 1, t);
            gNumberOfCurves[t] = std::int16_t(count - 1);
        },
        [&] {
            if (!stop)
                GraphWindows::CreateWindow(slot);
        },
        [&] {
            // The curve's readings plotted here go with it, and its new page is drawn from them.
            if (stop || !gGraphForms[slot] || gGraphForms[slot] == this)
                return;
            GraphFormNew &w = *gGraphForms[slot];
            w.page().TakePlotted(*m_page, k, true);
            if (MainWindowLink::Playing() && w.isVisible())
                w.Form_Resize();
        },
        [&] {
            if (!stop)
                RebuildInPlace();
        },
    });
}

void GraphFormNew::Pic2_MouseMove(double y)
{
    if (!bReadValue)
        return;
    const int s = formIndex();
    trap(QStringLiteral("Pic2_MouseMove"), {[&] {
        // A curve taken off the window since it was chosen is read no more.
        if (ReadValueCurve < 1 || ReadValueCurve > gNumberOfCurves[s]) {
            Pic2->setToolTip(QString());
            return;
        }
        const Graph::ReadBackTip tip = Graph::ReadValueAt(*m_page, y, gGraphParams(ReadValueCurve, s));
        if (tip.action != Graph::ReadBackTip::Action::Keep)
            Pic2->setToolTip(tip.text);
    }});
}
