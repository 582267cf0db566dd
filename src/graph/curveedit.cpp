// Editing a curve in place: its name, number format and units from the labels, the properties
// dialog from a right click, and the scale and colour from the header's rows.

#include "graphformnew.h"

#include "graph/graphdialogs.h"
#include "graph/numberformats.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "platform/vb.h"
#include "settings/formulaparameters.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/graphslots.h"
#include "settings/listinputbox.h"
#include "settings/mainwindowlink.h"
#include "settings/parameters.h"
#include "settings/translation.h"

#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QToolBar>

#include <cmath>

namespace {

// Red goes in the low byte and blue in the third, so red 255, green 128, blue 0 gives 0x0080FF,
// the byte order DefaultCurveColors uses too.
std::int32_t colorLong(const QColor &c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// Takes the label's place counted from 0, while curves count from 1; the callers therefore pair
// label `index` with curve `index + 1`. A place outside the vector raises a subscript error
// instead of reading past its end.
QLabel *labelAt(const std::vector<QLabel *> &labels, int index)
{
    if (index < 0 || index >= int(labels.size()))
        vb::Raise(vb::ErrSubscript);
    return labels[std::size_t(index)];
}

// The MouseDown handlers compare against these numbers and act on 2 alone. An unlisted button
// becomes 0, which they ignore.
int buttonCode(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

} // namespace

// Blocks until the box closes and hands back its list index. Label2_Click takes a negative index
// as nothing chosen.
int GraphFormNew::chooseFromList(const QString &caption, const QString &prompt, const QStringList &entries)
{
    ListInputBox box(this);
    box.setWindowTitle(caption);
    box.Label1->setText(prompt);
    box.ShowNameBox(false);
    box.List1->clear();
    box.List1->addItems(entries);
    Dialogs::ShowModal(box);
    return box.TheListIndex;
}

// ---- Labels ----------------------------------------------------------------------------------

void GraphFormNew::Label_MouseMove() { setCursor(Qt::IBeamCursor); }

// The steps share `answer`: a cancelled or emptied box leaves it empty, and the later steps then
// change nothing. Label 0 edits curve 1 of the slot.
void GraphFormNew::Label1_Click(int index)
{
    const int s = formIndex();
    QString answer;
    trap(QStringLiteral("Label1_Click"), {
        [&] {
            answer = Dialogs::InputBox(getmsg(QStringLiteral("Enter parameter name"), 171),
                                       getmsg(QStringLiteral("KORA Graphs"), 172), labelAt(Label1, index)->text())
                         .value_or(QString());
        },
        [&] {
            if (answer.isEmpty())
                return;
            const int entry = gGraphParams(index + 1, s);
            // Copied before the next line overwrites it, because FollowRenames is given the entry
            // together with its former name.
            const QString old = gDisplayParameters[entry].name;
            gDisplayParameters[entry].name = answer;
            Formula::FollowRenames({{entry, old}});
        },
        // The caption follows the first curve's name; the labels and the header show it.
        [&] {
            if (!answer.isEmpty())
                GraphWindows::ParameterTextsChanged(gGraphParams(index + 1, s));
        },
    });
}

// Works in steps like Label1_Click, but units are stored without a FollowRenames call. An empty
// answer keeps the old units, so they cannot be blanked from here.
void GraphFormNew::Label3_Click(int index)
{
    const int s = formIndex();
    QString answer;
    trap(QStringLiteral("Label3_Click"), {
        [&] {
            answer = Dialogs::InputBox(getmsg(QStringLiteral("Enter parameter units"), 177),
                                       getmsg(QStringLiteral("KORA Graphs"), 172), labelAt(Label3, index)->text())
                         .value_or(QString());
        },
        [&] {
            if (answer.isEmpty())
                return;
            gDisplayParameters[gGraphParams(index + 1, s)].units = answer;
        },
        [&] {
            if (!answer.isEmpty())
                GraphWindows::ParameterTextsChanged(gGraphParams(index + 1, s));
        },
    });
}

// `chosen` starts at -1, so if the list gives no choice the format, the label and the header all
// stay as they are.
void GraphFormNew::Label2_Click(int index)
{
    const int s = formIndex();
    int chosen = -1;
    trap(QStringLiteral("Label2_Click"), {
        [&] {
            chosen = chooseFromList(getmsg(QStringLiteral("Number Format"), 173),
                                    getmsg(QStringLiteral("Select Number Format"), 174), Graph::NumberFormatSamples());
        },
        [&] {
            // The place picked among the samples is used directly as the number of the pattern, so
            // NumberFormatSamples and NumberFormatPattern must keep the same order.
            if (chosen >= 0)
                gDisplayParameters[gGraphParams(index + 1, s)].format = Graph::NumberFormatPattern(chosen);
        },
        [&] {
            // Zero until the next value is written.
            if (chosen >= 0)
                Graph::ShowText(labelAt(Label2, index), vb::Format(0, Graph::NumberFormatPattern(chosen)));
        },
        [&] {
            if (chosen >= 0)
                m_page->InitialHeader();
        },
    });
}

// Runs the dialog between two optional presses of Pause, then refreshes the page. With `modal`
// true the later steps wait for the dialog to close; a modeless dialog would let them run as soon
// as it is shown.
void GraphFormNew::showProperties(const QString &procedure, int index, bool modal, bool pausing)
{
    // The dialog may regroup the windows and take this one away.
    const QPointer<GraphFormNew> self(this);
    const int s = formIndex();
    // The status is compared as translated text, so number and English wording must match what the
    // main window shows. Without gIsTervoHardware the result is false and Pause is not pressed.
    const auto tervoState = [](int number, const char *english) {
        return gIsTervoHardware && MainWindowLink::CurrentStatus() == getmsg(QString::fromLatin1(english), number);
    };
    trap(procedure, {
        [&] {
            if (pausing && tervoState(252, "Acquiring Data"))
                MainWindowLink::PressPause();
        },
        [&] { GraphDialogs::ShowProperties(gGraphParams(index + 1, s), modal); },
        [&] {
            if (pausing && tervoState(253, "Acquiring Paused"))
                MainWindowLink::PressPause();
        },
        [&] {
            // `self` turns null when the window is deleted, and m_page goes with the window, so it
            // must be tested before the page is touched.
            if (self)
                m_page->RefreshForm();
        },
    });
}

void GraphFormNew::Label1_MouseDown(int index, int button)
{
    // Waits for the dialog like the other labels, so that its O.K. is what the window shows; a
    // board's acquisition stays paused while it is open.
    if (button == 2 && GraphDialogs::PropertiesAvailable())
        showProperties(QStringLiteral("Label1_MouseDown"), index, true, true);
}

// Unlike the name and units labels, the value label opens the dialog only while the status already
// reads as paused. It passes `pausing` as false, so the pause is left as it was.
void GraphFormNew::Label2_MouseDown(int index, int button)
{
    if (button == 2 && GraphDialogs::PropertiesAvailable() &&
        MainWindowLink::CurrentStatus() == getmsg(QStringLiteral("Acquiring Paused"), 253))
        showProperties(QStringLiteral("Label2_MouseDown"), index, true, false);
}

void GraphFormNew::Label3_MouseDown(int index, int button)
{
    if (button == 2 && GraphDialogs::PropertiesAvailable())
        showProperties(QStringLiteral("Label3_MouseDown"), index, true, false);
}

// ---- Scale header ----------------------------------------------------------------------------

void GraphFormNew::Picture1_MouseMove(double x, double y)
{
    // Records what lies under the pointer in the three edit flags and HeaderRow. Picture1_Click
    // gets no position of its own and acts on what the last move left here.
    trap(QStringLiteral("Picture1_MouseMove"), {
        [&] { DefaultPointer(); },
        [&] {
            if (y >= m_page->HeaderBottom) {
                // Below the header the flags are cleared, so a click there edits nothing, even
                // though HeaderRow keeps its last number.
                bEditMinimum = bEditMaximum = bEditColor = false;
                Picture1->setToolTip(QString());
                return;
            }
            const double L = m_page->PlotLeft, W = Picture1->Width();
            // The width right of PlotLeft is split at 35% and 65%. With L = 1000 and W = 11000 the
            // limits are 4500 and 7500: x below 4500 means the minimum, above 7500 the maximum,
            // and from 4500 to 7500 the colour.
            const double a = vb::CSng(L + (W - L) * 0.35), b = vb::CSng(L + (W - L) * 0.65);
            bEditMinimum = x < a;
            bEditMaximum = x > b;
            bEditColor = !bEditMinimum && !bEditMaximum;
            // Rows count from 1: with a row height of 240, y = 500 gives floor(2.08) + 1 = 3.
            // Rounding down also turns a slightly negative y, possible while dragging, into row 0,
            // which the range checks reject. The number may exceed the rows present.
            HeaderRow = int(std::floor(y / m_page->HeaderRowHeight)) + 1;
            if (bEditMinimum) {
                Picture1->setToolTip(getmsg(QStringLiteral("Click here to change the minimum value"), 184));
            } else if (bEditMaximum) {
                Picture1->setToolTip(getmsg(QStringLiteral("Click here to change the maximum value"), 185));
            } else {
                // A name cut short in the row is shown whole above the hint.
                QString tip = getmsg(QStringLiteral("Click here to change the curve color"), 186);
                const auto &rows = m_page->HeaderRows;
                if (HeaderRow >= 1 && HeaderRow <= int(rows.size()) && rows[size_t(HeaderRow - 1)].shown != rows[size_t(HeaderRow - 1)].name)
                    tip = rows[size_t(HeaderRow - 1)].name + QLatin1Char('\n') + tip;
                Picture1->setToolTip(tip);
            }
            setCursor(Qt::IBeamCursor);
        },
    });
}

// Writes `value` and returns true only for a number that keeps the minimum strictly below the
// maximum. In the other cases `value` is untouched and the caller stores nothing.
bool GraphFormNew::askScale(bool minimum, int parameter, double &value)
{
    const ParameterDefinition &r = gDisplayParameters[parameter];
    const std::optional<QString> answer =
        minimum ? Dialogs::InputBox(getmsg(QStringLiteral("Enter new minimum value"), 178),
                                    getmsg(QStringLiteral("Graph Scales"), 179), vb::CStr(r.min))
                : Dialogs::InputBox(getmsg(QStringLiteral("Enter new maximum value"), 181),
                                    getmsg(QStringLiteral("Graph Scales"), 179), vb::CStr(r.max));
    // Cancel and an emptied box both end here without a message.
    if (!answer || answer->isEmpty())
        return false;
    double v = 0;
    // The conversion error is caught here so that the user sees the typed text in a message, and
    // the error does not reach the trap around the click.
    try {
        v = vb::CDbl(*answer);
    } catch (const vb::VbError &) {
        Dialogs::MsgBox(getmsg(QStringLiteral("The scale must be a number; it keeps its value. You typed: "), 21200) + *answer,
                        Dialogs::vbOKOnly | Dialogs::vbCritical);
        return false;
    }
    // Equality is refused as well: with a stored maximum of 100, typing 100 fails and 99.9 passes.
    // The check for a new maximum mirrors this against the stored minimum.
    if (minimum && v >= r.max) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Minimum scale must be less than maximum scale"), 180),
                        Dialogs::vbOKOnly | Dialogs::vbCritical);
        return false;
    }
    if (!minimum && v <= r.min) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Maximum scale must be greater than minimum scale"), 182),
                        Dialogs::vbOKOnly | Dialogs::vbCritical);
        return false;
    }
    value = v;
    return true;
}

// Acts on the flags and row from the last Picture1_MouseMove. That method sets one flag at most,
// so no more than one of the first three steps does its edit.
void GraphFormNew::Picture1_Click()
{
    const int s = formIndex();
    // A row the header no longer has (curves were taken off since the move) is no row.
    const bool onRow = HeaderRow >= 1 && HeaderRow <= gNumberOfCurves[s];
    bool refused = false;
    trap(QStringLiteral("Picture1_Click"), {
        [&] {
            double v = 0;
            if (!onRow || !bEditMinimum)
                return;
            const int p = gGraphParams(HeaderRow, s);
            if (askScale(true, p, v))
                gDisplayParameters[p].min = v;
            else
                refused = true;
        },
        [&] {
            double v = 0;
            if (!onRow || !bEditMaximum)
                return;
            const int p = gGraphParams(HeaderRow, s);
            if (askScale(false, p, v))
                gDisplayParameters[p].max = v;
            else
                refused = true;
        },
        [&] {
            if (!onRow || !bEditColor)
                return;
            ParameterDefinition &r = gDisplayParameters[gGraphParams(HeaderRow, s)];
            // The dialog keeps its colour between uses; black is never stored.
            if (const std::optional<QColor> c = Dialogs::ChooseColor(
                    ImageCanvas::ToColor(m_dialogColor), getmsg(QStringLiteral("Select a color for "), 183) + r.name))
                m_dialogColor = colorLong(*c);
            // Colour 0 stands for never chosen: GiveDefaultCurveColors, run again by the rebuild
            // below, would replace it on the second and later curves.
            if (m_dialogColor != 0)
                r.color = m_dialogColor;
        },
        [&] {
            // Comes last because Form_Load, which RebuildInPlace calls, reads the stored scale and
            // colour again for the labels and header. A scale entry that was cancelled or rejected
            // sets `refused` and skips it.
            if (!refused)
                RebuildInPlace();
        },
    });
}

// ---- Events ----------------------------------------------------------------------------------

void GraphFormNew::editingEvent(QObject *watched, QEvent *event)
{
    // Only these three types pass, which is what makes the cast to QMouseEvent below valid.
    // Nothing is returned, so the event still goes on to its widget.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w)
        return;
    const auto *me = static_cast<QMouseEvent *>(event);
    const QPoint pos = me->position().toPoint();
    // Clicks run once the event is delivered: a handler may rebuild or close windows.
    const auto later = [this](std::function<void()> f) {
        // With `this` as the context object, Qt drops a queued call if the window is deleted
        // before it runs. Handlers therefore capture plain values, not the event, which is gone by
        // then.
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    };

    // 0 means the widget is no curve label; 1, 2 and 3 select the handlers of Label1, Label2 and
    // Label3.
    const int which = labelPart(w);
    if (which) {
        const int index = w->property("index").toInt();
        if (type == QEvent::MouseMove) {
            Label_MouseMove();
        } else if (type == QEvent::MouseButtonPress) {
            // A left press is passed on too, as code 1, and ignored by the handlers; left clicks
            // count on release.
            const int button = buttonCode(me->button());
            void (GraphFormNew::*down)(int, int) = which == 1   ? &GraphFormNew::Label1_MouseDown
                                                   : which == 2 ? &GraphFormNew::Label2_MouseDown
                                                                : &GraphFormNew::Label3_MouseDown;
            later([this, down, index, button] { (this->*down)(index, button); });
        } else if (me->button() == Qt::LeftButton && w->rect().contains(pos)) {
            // Reached only when the left button is let go inside the label, so dragging off it
            // before release cancels the click.
            void (GraphFormNew::*click)(int) = which == 1   ? &GraphFormNew::Label1_Click
                                             : which == 2 ? &GraphFormNew::Label2_Click
                                                          : &GraphFormNew::Label3_Click;
            later([this, click, index] { (this->*click)(index); });
        }
    } else if (w == Picture1) {
        // Event positions are in pixels, while the header limits they are compared with are in
        // twips.
        if (type == QEvent::MouseMove)
            Picture1_MouseMove(Twips::FromPx(pos.x()), Twips::FromPx(pos.y()));
        else if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton && w->rect().contains(pos))
            later([this] { Picture1_Click(); });
    } else if (w == Pic2) {
        if (type == QEvent::MouseMove) {
            const ImageCanvas &c = Pic2->canvas();
            // Converts the pointer's height to the canvas's own scale: 1500 twips down a canvas
            // 6000 high with a ScaleHeight of 300 gives 75. A canvas without height gives 0
            // instead of a division by zero.
            Pic2_MouseMove(c.Height() > 0 ? Twips::FromPx(pos.y()) * c.ScaleHeight() / c.Height() : 0);
        }
    } else if (type == QEvent::MouseMove && (w == Toolbar1 || w->parentWidget() == Toolbar1)) {
        // Moves over the toolbar's direct children, such as its buttons, count as moves over the
        // toolbar itself.
        Toolbar1_MouseMove();
    }
}
