#pragma once
// The conversion wizard's windows driven as a user drives them: a step found by its window on
// the screen, the first two steps walked with a file, and every dialog gone after each test.

#include "csvconvert/wizard.h"
#include "csvfixture.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

namespace testing_kora {

// The boxes that end a writing: the graph-settings question and the closing box.
inline const QString kGraphQuestion = QStringLiteral("Do you wish to import graph settings from another file?");
inline const QString kCompleted = QStringLiteral("Convertion Completed ");
// The closing box of a writing: kCompleted over what it wrote where ("3 rows were written to ...").
inline QString Completed(const QString &written) { return kCompleted + QLatin1Char('\n') + written; }

// The shown top-level window of type W, or nullptr.
template <typename W> W *shown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *x = qobject_cast<W *>(w); x && x->isVisible())
            return x;
    return nullptr;
}

// Deletes every top-level dialog. Children go with their parents, so each window is deleted
// only while it still exists.
inline void DeleteDialogs()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QDialog"))
            windows << w;
    for (const QPointer<QWidget> &w : windows)
        delete w.data();
}

class CsvWizardTest : public CsvTest {
protected:
    void TearDown() override
    {
        DeleteDialogs();
        CsvTest::TearDown();
    }

    // Steps 1 and 2 with the file, ending on step 3.
    ViewData *openWizardOn(const QString &csv)
    {
        CsvWizard::Show();
        auto *first = shown<ConvertDataFiles>();
        EXPECT_NE(first, nullptr);
        if (!first)
            return nullptr;
        dialogs->answerOpen(csv);
        first->Command1_Click();
        EXPECT_TRUE(first->Command2->isEnabled());
        first->Command2_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *second = shown<DataFileInfo>();
        EXPECT_NE(second, nullptr);
        if (!second)
            return nullptr;
        second->Command2_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown<ViewData>();
    }

    // The same, step 3 laid out on the screen.
    ViewData *openShown(const QString &csv)
    {
        ViewData *view = openWizardOn(csv);
        if (view) {
            EXPECT_TRUE(WaitLaidOut(*view));
        }
        return view;
    }
};

} // namespace testing_kora
