// The survey editor and the boxes its file readers show, in English and Russian on the screen of
// a rig computer: every text whole and translated, each grabbed into build/windows/<language>/.

#include "languagewindowfixture.h"
#include "mainwindow/mainform.h"
#include "platform/wait.h"
#include "platform/widgetdialogs.h"
#include "survey/editsur.h"
#include "survey/frontend.h"
#include "windowwalk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace testing_kora;

namespace {

// Real message boxes; the file dialogs keep their scripted answers.
class RealMessageBoxes : public Dialogs::Provider {
public:
    explicit RealMessageBoxes(Dialogs::Provider &scripted) : m_scripted(scripted) {}
    int msgBox(const QString &prompt, int buttons, const QString &title) override
    {
        return Dialogs::widgetsProvider().msgBox(prompt, buttons, title);
    }
    int msgBoxCaptioned(const QString &prompt, int buttons, const QStringList &captions, const QString &title) override
    {
        return Dialogs::widgetsProvider().msgBoxCaptioned(prompt, buttons, captions, title);
    }
    std::optional<QString> inputBox(const QString &p, const QString &t, const QString &d) override
    {
        return m_scripted.inputBox(p, t, d);
    }
    QString openFile(const Dialogs::FileRequest &req) override { return m_scripted.openFile(req); }
    QString saveFile(const Dialogs::FileRequest &req) override { return m_scripted.saveFile(req); }
    std::optional<QColor> chooseColor(const QColor &c, const QString &t) override { return m_scripted.chooseColor(c, t); }
    std::optional<QFont> chooseFont(const QFont &f) override { return m_scripted.chooseFont(f); }
    int exec(QDialog &d) override { return m_scripted.exec(d); }

private:
    Dialogs::Provider &m_scripted;
};

class SurveyLanguageTest : public LanguageWindowTest<KoraTest> {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    void look(QWidget &w, const QString &name)
    {
        SCOPED_TRACE(name.toStdString());
        // Names that stay as they are: the program, the files, what a file's line holds, and the
        // OK of Qt's own box, which Russian writes so too.
        windowwalk::ExpectReadable(&w, language(), name,
                                   {QStringLiteral("KORA"), path(QStringLiteral("retry.d15")),
                                    path(QStringLiteral("units.d15")), path(QStringLiteral("listing7.d15")),
                                    QStringLiteral("MD,Inc,Azi"), QStringLiteral("API"), path(QStringLiteral("listing-heading.d15")),
                                    QStringLiteral("MD"), QStringLiteral("Inc"), QStringLiteral("Azi"),
                                    QStringLiteral("TVD, North, East, Dogleg"), QStringLiteral("OK")});
    }
};

// Opening files the reader cannot take whole, and a listing taken by its heading with the columns
// left out: each box is shown, looked at and answered with the mouse, and the editor after Retry shows the stations read and the lines left out in its
// caption.
TEST_P(SurveyLanguageTest, ReaderBoxesAndTheEditorShowTheirTextsWhole)
{
    Survey::resetGlobals();
    const QString fixtures = qEnvironmentVariable("KORA_SOURCE_DIR") + QStringLiteral("/tests/survey/fixtures/");
    for (const char *name : {"retry.d15", "listing7.d15", "listing-heading.d15"})
        ASSERT_TRUE(QFile::copy(fixtures + QString::fromLatin1(name), path(QString::fromLatin1(name))));
    {
        QFile units(path(QStringLiteral("units.d15")));
        ASSERT_TRUE(units.open(QIODevice::WriteOnly));
        units.write("2\r\n0,0,0\r\n500,2.5,45\r\n73\r\n");
    }
    form->show();
    ASSERT_TRUE(WaitLaidOut(*form));
    auto *editor = new EditSur;
    form->mdiArea()->addSubWindow(editor);
    editor->show();
    ASSERT_TRUE(Wait::Until([&] { return editor->isVisible(); }, 2000));

    const struct {
        const char *file;
        const char *box;
        QMessageBox::StandardButton answer;
    } opens[] = {
        {"retry.d15", "EditSur-lines-left-out", QMessageBox::Retry},
        {"listing-heading.d15", "EditSur-columns-left-out", QMessageBox::Ok},
        {"units.d15", "EditSur-unit-system", QMessageBox::Retry},
        {"listing7.d15", "EditSur-no-station", QMessageBox::Cancel},
    };
    RealMessageBoxes real(*dialogs);
    for (const auto &o : opens) {
        SCOPED_TRACE(o.file);
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || seen)
                return;
            seen = true;
            look(*box, QString::fromLatin1(o.box));
            if (o.answer != QMessageBox::Ok) {
                EXPECT_NE(box->button(QMessageBox::Retry), nullptr);
            }
            if (QAbstractButton *button = box->button(o.answer))
                QTest::mouseClick(button, Qt::LeftButton);
        });
        Dialogs::setProvider(&real);
        dialogs->answerOpen(path(QString::fromLatin1(o.file)));
        poll.start();
        QTest::mouseClick(editor->cmdOpen, Qt::LeftButton);
        poll.stop();
        Dialogs::setProvider(dialogs.get());
        EXPECT_TRUE(seen);
        if (QString::fromLatin1(o.file) == QLatin1String("retry.d15")) {
            look(*editor, QStringLiteral("EditSur-after-retry"));
            // The main window around it, at the rig screen's size, for a look.
            windowwalk::Grab(form.get(), qEnvironmentVariable("KORA_BINARY_DIR") +
                                             QStringLiteral("/windows/%1/EditSur-after-retry-main.png").arg(language()));
            EXPECT_TRUE(editor->windowTitle().endsWith(QStringLiteral(" 2)"))) << editor->windowTitle().toStdString();
        }
    }
    EXPECT_TRUE(dialogs->allAnswered());
    EXPECT_EQ(gStationCount, 2); // the unit file's stations; the listing's Cancel changed nothing
    editor->close();
}

INSTANTIATE_TEST_SUITE_P(Languages, SurveyLanguageTest, ::testing::Values("English", "Russian"));

} // namespace
