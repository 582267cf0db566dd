// The main window at the two screen sizes a rig computer has: nothing clipped or overlapping,
// a picture on every toolbar button. The pictures are kept in the build folder for a look.

#include "mainwindow/mainform.h"
#include "settings/general.h"
#include "settings/translation.h"
#include "platform/settingsstore.h"
#include "platform/wait.h"
#include "testsupport.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

using namespace testing_kora;

class LayoutTest : public KoraTest, public ::testing::WithParamInterface<QSize> {};

TEST_P(LayoutTest, NothingClippedOrOverlapping)
{
    General::resetGlobals();
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                               QStringLiteral("BRIXA version 5"));
    const QSize size = GetParam();
    {
        MainForm form;
        ASSERT_TRUE(form.MDIForm_Load());
        form.resize(size);
        form.show();
        form.Command1->show(); // the alarm button too, as acquisition shows it
        form.button(QStringLiteral("Pause"))->setVisible(true);
        form.button(QStringLiteral("Stop"))->setVisible(true);
        form.button(QStringLiteral("RecordToDB"))->setVisible(true);
        form.button(QStringLiteral("Alarms"))->setVisible(true);
        form.Picture1->setVisible(true);
        form.Text1->setText(QStringLiteral("12.50 1034.2 87.1 0.00 15.3 220.4 3.2 1.0\r"));
        ASSERT_TRUE(WaitLaidOut(form));

        // Every toolbar button lies inside the toolbar, none cut off into an overflow menu.
        const QRect bar = form.Toolbar1->rect();
        QList<QRect> placed;
        for (QAction *a : form.Toolbar1->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            QWidget *w = form.Toolbar1->widgetForAction(a);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isVisible()) << a->data().toString().toStdString();
            const QRect r = w->geometry();
            EXPECT_TRUE(bar.contains(r)) << a->data().toString().toStdString();
            for (const QRect &o : placed)
                EXPECT_FALSE(o.intersects(r)) << a->data().toString().toStdString();
            placed << r;
            if (auto *tb = qobject_cast<QToolButton *>(w)) {
                EXPECT_FALSE(tb->icon().isNull()) << a->data().toString().toStdString();
            }
        }
        // Every menu title is on the bar.
        for (QAction *m : form.menuBar()->actions()) {
            const QRect r = form.menuBar()->actionGeometry(m);
            EXPECT_TRUE(form.menuBar()->rect().contains(r)) << m->text().toStdString();
        }
        // The logo strip's parts side by side, each whole.
        EXPECT_FALSE(form.Command1->geometry().intersects(form.Text1->geometry()));
        EXPECT_FALSE(form.Text1->geometry().intersects(form.LogoPicture->geometry()));
        EXPECT_GE(form.Command1->width(), form.Command1->sizeHint().width());
        EXPECT_TRUE(form.CompanyLogo->rect().contains(form.LogoPicture->geometry()));
        // Status panels wide enough for their texts.
        for (int i = 1; i <= 4; ++i) {
            QLabel *p = form.panel(i);
            EXPECT_GE(p->width(), p->fontMetrics().horizontalAdvance(p->text())) << i;
        }
        const QString file = qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/mainform-%1x%2.png").arg(size.width()).arg(size.height());
        form.grab().save(file);
        dialogs->answerMsgBox(Dialogs::vbYes);
        form.close();
    }
    delete gTranslation;
    General::resetGlobals();
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutTest, ::testing::Values(QSize(1280, 800), QSize(1920, 1080)));
