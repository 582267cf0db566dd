// The alarms window: one red label per parameter in alarm, the window as high as they need.

#include "acquisition/alarmlog.h"
#include "acquisition/alarms.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "platform/twips.h"
#include "settings/parameters.h"
#include "ink.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLabel>
#include <QPushButton>

using namespace testing_kora;

// Checks the alarms window by setting the global state it reads and then building it. A parameter
// is listed because its flag in gAlarmOn is set, while the text beside it comes from the alarm
// log, and links come from LinkAlarms. The tests therefore fill these sources before constructing
// Alarms, since the window takes its list when it is built. Acknowledging goes through the
// window's button into the log and leaves the flags as they are.
class AlarmsTest : public KoraTest {
protected:
    // Display entries named "Pump pressure 1" ...; those in `flagged` in alarm.
    static void model(int count, const QList<int> &flagged)
    {
        gDisplayParameterCount = std::int16_t(count);
        // Entries count from 1. Flags are rewritten for 1 to count only, and nothing is put in the
        // alarm log, so a name flagged here has no start time unless the test logs one.
        for (int i = 1; i <= count; ++i) {
            gDisplayParameters[i].name = QStringLiteral("Pump pressure %1").arg(i);
            gAlarmOn[i] = flagged.contains(i);
        }
    }
};

TEST_F(AlarmsTest, LabelsStackAndTheWindowGrowsWithThem)
{
    struct Case {
        QList<int> flagged;
        QList<int> tops; // twips
        int height;      // twips
    };
    // Tops step by 240 twips, and so does the height from the second name on: 1315 for one, 1315 +
    // 2 * 240 = 1795 for three. With nothing flagged one empty label remains at 120 and the window
    // is 675 high.
    const std::vector<Case> cases = {
        {{}, {120}, 675},
        {{4}, {120}, 1315},
        {{2, 5, 9}, {120, 360, 600}, 1795},
        {{10}, {120}, 1315},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.flagged.size() << " flagged, height " << c.height);
        model(10, c.flagged);
        Alarms w;
        EXPECT_TRUE(dialogs->shown().empty());
        // Stops the test on a mismatch, because the loop below indexes Label1 and c.tops together.
        ASSERT_EQ(w.Label1.size(), c.tops.size());
        EXPECT_EQ(w.formHeight(), c.height);
        EXPECT_EQ(w.height(), Twips::ToPx(c.height));
        // Widened by the column of times when a name is listed.
        EXPECT_EQ(w.width(), Twips::ToPx(c.flagged.isEmpty() ? 4020 : Alarms::kWideWidth));
        // isHidden() tells whether the button itself is hidden; isVisible() would also be false
        // for a child of a window not yet shown.
        EXPECT_EQ(w.cmdAcknowledge->isHidden(), c.flagged.isEmpty());
        EXPECT_EQ(w.lblSince.size(), c.flagged.size());
        for (int k = 0; k < c.tops.size(); ++k) {
            QLabel *l = w.Label1[k];
            EXPECT_EQ(w.labelTop(k), c.tops[k]);
            EXPECT_EQ(l->geometry().topLeft(), QPoint(Twips::ToPx(120), Twips::ToPx(c.tops[k]))) << k;
            EXPECT_EQ(l->width(), Twips::ToPx(2415));
            // The index is the place in the list, not the parameter's number: with 2, 5 and 9
            // flagged, parameter 5 has index 1.
            EXPECT_EQ(l->property("index").toInt(), k);
            EXPECT_FALSE(l->isHidden());
            // The empty case must not reach flagged[0], as its single label has no parameter
            // behind it.
            EXPECT_EQ(l->text(), c.flagged.isEmpty() ? QString() : gDisplayParameters[c.flagged[k]].name);
            // White on red, the red dark enough for the white to be read.
            const QColor back = l->palette().color(QPalette::Window);
            EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(255, 255, 255));
            EXPECT_TRUE(back.red() >= 192 && back.green() == 0 && back.blue() == 0) << back.name().toStdString();
            EXPECT_GE(Contrast(back.rgb(), qRgb(255, 255, 255)), 4.5) << back.name().toStdString();
        }
        EXPECT_EQ(w.Command1->geometry(), QRect(Twips::ToPx(2640), 0, Twips::ToPx(1335), Twips::ToPx(495)));
        EXPECT_EQ(w.Command1->text(), QStringLiteral("Close"));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Alarms"));
    }
}

TEST_F(AlarmsTest, ALongNameIsCutAndLaterReadingsDoNotChangeTheWindow)
{
    model(3, {1, 3});
    gDisplayParameters[3].name = QStringLiteral("Differential pressure across the choke manifold, upstream");
    Alarms w;
    EXPECT_EQ(w.Label1[1]->width(), Twips::ToPx(2415)) << "the labels do not grow";
    EXPECT_EQ(w.Label1[1]->text(), gDisplayParameters[3].name);
    // Flags changed after construction: parameter 2 gets no label and parameter 1 keeps its own,
    // so the list stays at two.
    gAlarmOn[2] = true;
    gAlarmOn[1] = false;
    EXPECT_EQ(w.Label1.size(), 2);
    EXPECT_EQ(w.Label1[0]->text(), gDisplayParameters[1].name);
    EXPECT_TRUE(gAlarmOn[3]) << "the window changes no flag";
}

TEST_F(AlarmsTest, EscAndCloseBothClose)
{
    model(2, {1});
    for (const char *how : {"Esc", "Close"}) {
        SCOPED_TRACE(how);
        bool closed = false;
        // Registered before ShowModal, which runs it while the dialog is up. If it never ran,
        // closed would stay false and the test would fail.
        dialogs->answerModal([&](QDialog &d) {
            auto &w = dynamic_cast<Alarms &>(d);
            // The string_view makes this compare characters; two plain char pointers would compare
            // addresses.
            if (how == std::string_view("Esc")) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(&w, &esc);
            } else {
                w.Command1->click();
            }
            // sendEvent() and click() return only after their handlers have run, so the effect can
            // be read at once.
            closed = !w.isVisible();
            return w.result();
        });
        Alarms w;
        Dialogs::ShowModal(w);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(dialogs->allAnswered());
    }
}

TEST_F(AlarmsTest, EachNameShowsSinceWhenItsValueAndLimitAndAcknowledgeStampsThem)
{
    const double day = vb::DateSerial(2024, 3, 5);
    Clock::setNow(day + vb::TimeSerial(10, 0, 0));
    model(4, {1, 3, 4});
    gDisplayParameters[1].upperalarm = QStringLiteral("150");
    gDisplayParameters[1].format = QStringLiteral("0.0");
    gDisplayParameters[3].loweralarm = QStringLiteral("20");
    gDisplayParameters[3].format = QStringLiteral("0");
    // The label shows these current values, not those logged at the start: 152.25 in format 0.0
    // gives 152.3, although the log was given 151.
    gValues[1] = 152.25f;
    // Dates are day numbers with the time as a fraction, so day - 1 is 4 March. That start bears
    // its date in the label; one from the clock's own day shows the time alone.
    gValues[3] = 12;
    // Entry 1 on since yesterday, 3 since this morning; 4 is flagged with no alarm in the log.
    AlarmLog::Reading(1, AlarmLog::Side::High, 151, day - 1 + vb::TimeSerial(23, 59, 58));
    AlarmLog::Reading(3, AlarmLog::Side::Low, 15, day + vb::TimeSerial(9, 58, 7));
    // This goes to the log but not to LinkAlarms, so it adds no label: the window still lists
    // three names.
    AlarmLog::LinkState(QStringLiteral("WITS"), true, day + vb::TimeSerial(9, 59, 0));

    Alarms w;
    ASSERT_EQ(w.lblSince.size(), 3);
    EXPECT_EQ(w.lblSince[0]->text(), QStringLiteral("since 04-Mar-2024 23:59:58: 152.3 above 150"));
    EXPECT_EQ(w.lblSince[1]->text(), QStringLiteral("since 09:58:07: 12 below 20"));
    EXPECT_EQ(w.lblSince[2]->text(), QString());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(w.lblSince[k]->y(), w.Label1[k]->y()) << "beside its name";
        EXPECT_GE(w.lblSince[k]->x(), w.Command1->geometry().right()) << "right of the buttons";
        EXPECT_LE(w.lblSince[k]->geometry().right(), w.width());
    }
    EXPECT_EQ(w.cmdAcknowledge->geometry().top(), Twips::ToPx(Alarms::kAcknowledgeTop));
    EXPECT_LE(w.cmdAcknowledge->geometry().bottom(), w.height());
    EXPECT_EQ(w.cmdAcknowledge->text(), QStringLiteral("&Acknowledge")) << "Alt+A presses it";

    // Half a minute later, so that the acknowledge time can't be mistaken for the time the window
    // was built.
    Clock::setNow(day + vb::TimeSerial(10, 0, 30));
    w.cmdAcknowledge->click();
    EXPECT_EQ(w.lblSince[1]->text(), QStringLiteral("since 09:58:07: 12 below 20, acknowledged 10:00:30"));
    // Each text whole in its label, the longest (yesterday's, acknowledged) too, and each label
    // inside the window.
    for (QLabel *l : w.lblSince) {
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
        EXPECT_LE(l->geometry().right(), w.width()) << l->text().toStdString();
    }
    EXPECT_FALSE(w.cmdAcknowledge->isEnabled());
    int stamped = 0;
    for (const AlarmLog::Entry &e : AlarmLog::Entries())
        stamped += e.row.acknowledged == day + vb::TimeSerial(10, 0, 30) ? 1 : 0;
    // Parameters 1 and 3 and the link; parameter 4 has no entry to stamp.
    EXPECT_EQ(stamped, 3) << "the link's alarm too";
    EXPECT_TRUE(gAlarmOn[1] && gAlarmOn[3]) << "acknowledging leaves the flags";

    // A second window finds nothing left to acknowledge.
    Alarms again;
    EXPECT_FALSE(again.cmdAcknowledge->isEnabled());
}

// A link in alarm (a source silent past its silence time) is listed after the parameters, with
// its text, as a parameter is; alone it has the first label.
TEST_F(AlarmsTest, ALinkInAlarmIsListedAfterTheParameters)
{
    const QString link = QStringLiteral("WITS in: no data since 10:00:01");
    struct Case {
        QList<int> flagged;
        QStringList texts;
        int height; // twips
    };
    // A link takes a row like a parameter: two rows are 1315 + 240 = 1555 high, and a link alone
    // fills the label that would otherwise be empty.
    const std::vector<Case> cases = {
        {{2}, {QStringLiteral("Pump pressure 2"), link}, 1555},
        {{}, {link}, 1315},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.flagged.size() << " parameters flagged");
        model(3, c.flagged);
        // Link alarms outlive the window, so each case starts from none, and the reset after the
        // loop clears the last one.
        LinkAlarms::Reset();
        LinkAlarms::Raise(QStringLiteral("link:1"), link, 0);
        Alarms w;
        ASSERT_EQ(w.Label1.size(), c.texts.size());
        for (int k = 0; k < c.texts.size(); ++k)
            EXPECT_EQ(w.Label1[k]->text(), c.texts[k]) << k;
        EXPECT_EQ(w.Label1.last()->toolTip(), link) << "a text longer than the label is read in its tool tip";
        EXPECT_EQ(w.formHeight(), c.height);
        EXPECT_TRUE(LinkAlarms::AnyOn());
    }
    LinkAlarms::Reset();
    model(3, {});
    EXPECT_FALSE(LinkAlarms::AnyOn());
}
