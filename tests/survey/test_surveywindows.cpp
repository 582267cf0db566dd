// The survey editor and the live survey dialog.

#include "livefixture.h"

#include "settings/thegrideditor.h"
#include "settings/translation.h"
#include "survey/ctcalc.h"
#include "survey/editsur.h"
#include "survey/frmimportsurvey.h"
#include "survey/surveyfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <optional>

using namespace testing_kora;

namespace {

struct Station {
    double depth, inc, azi;
};

void SetStations(const std::vector<Station> &stations)
{
    gStationCount = std::int32_t(stations.size());
    Frontend::ResizeStationArrays(gStationCount);
    for (int i = 1; i <= gStationCount; ++i) {
        gStationDepth[i] = stations[i - 1].depth;
        gStationInc[i] = stations[i - 1].inc;
        gStationAzi[i] = stations[i - 1].azi;
    }
}

std::vector<std::vector<double>> Stations()
{
    std::vector<std::vector<double>> s;
    for (int i = 1; i <= gStationCount; ++i)
        s.push_back({gStationDepth[i], gStationInc[i], gStationAzi[i]});
    return s;
}

QString Fixture(const char *name)
{
    return qEnvironmentVariable("KORA_SOURCE_DIR") + QStringLiteral("/tests/survey/fixtures/") + QString::fromLatin1(name);
}

class EditSurTest : public KoraTest {
protected:
    QTemporaryDir dir;
    QPointer<EditSur> editor;

    void SetUp() override
    {
        KoraTest::SetUp();
        Survey::resetGlobals();
    }
    void TearDown() override
    {
        delete editor.data();
        KoraTest::TearDown();
    }
    void open() { editor = new EditSur; }
    // Closed windows are deleted once the events in hand are through.
    bool closed()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return editor.isNull();
    }
    QString cell(int row, int col) const { return TheGridEditor::TextMatrix(editor->Grid1, row, col); }
    // Typed into the grid, as the cell editor stores it.
    void type(int row, int col, const QString &text) const
    {
        if (editor->Grid1->rowCount() <= row)
            editor->Grid1->setRowCount(row + 1);
        TheGridEditor::SetTextMatrix(editor->Grid1, row, col, text);
    }
    // Typed with keys as a user types: the first key on the grid opens the cell editor, the rest
    // go into it, and Enter stores the text and moves on.
    void typeKeys(int row, int col, const QString &text) const
    {
        editor->Grid1->setCurrentCell(row, col);
        QTest::keyClicks(editor->Grid1, text.left(1));
        ASSERT_TRUE(editor->grdText->isVisible());
        QTest::keyClicks(editor->grdText, text.mid(1));
        QTest::keyClick(editor->grdText, Qt::Key_Return);
    }
    void typeRows(const std::vector<std::array<QString, 3>> &rows) const
    {
        for (std::size_t k = 0; k < rows.size(); ++k)
            for (int c = 0; c < 3; ++c)
                type(int(k) + 2, c, rows[k][std::size_t(c)]);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // A fixture copied into the test's folder as `copy` and opened with the mouse in the editor,
    // shown; the reader's box, if any, answered with `answer`.
    void openFixture(const char *name, QString &copy, std::optional<int> answer = std::nullopt)
    {
        copy = path(QString::fromLatin1(name));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(Fixture(name), copy));
        ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
        if (!editor)
            open();
        editor->show();
        ASSERT_TRUE(WaitLaidOut(*editor));
        dialogs->answerOpen(copy);
        if (answer)
            dialogs->answerMsgBox(*answer);
        QTest::mouseClick(editor->cmdOpen, Qt::LeftButton);
    }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(EditSurTest, OpensOnTheStationsItLastShowed)
{
    gNumberOfParameters = 12;
    SetStations({{0, 0, 0}, {1234.56, 12.345, 7.5}});
    gGridStationCount = 2;
    gSurveyFileName = QStringLiteral("/data/well7.d15");
    open();
    EXPECT_EQ(gNumberOfParameters, 12);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey: /data/well7.d15"));
    EXPECT_EQ(cell(0, 0), QStringLiteral("Depth"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("feet"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("degrees"));
    EXPECT_EQ(cell(3, 0), QStringLiteral("1235"));
    EXPECT_EQ(cell(3, 2), QStringLiteral("7.50"));
    EXPECT_EQ(cell(4, 0), QString());
    EXPECT_GE(editor->Grid1->rowCount(), 40);
    EXPECT_TRUE(editor->optAPIEnglish->isChecked());
}

// The live survey cut the stations below what the grid last showed: those held are shown.
TEST_F(EditSurTest, GridCountBeyondTheStationsHeld)
{
    SetStations({{0, 0, 0}, {100, 1, 2}});
    gGridStationCount = 5;
    open();
    EXPECT_EQ(gStationCount, 2);
    EXPECT_EQ(cell(3, 0), QStringLiteral("100"));
    EXPECT_EQ(cell(4, 0), QString());
}

TEST_F(EditSurTest, ReadingTheGrid)
{
    struct Case {
        const char *name;
        std::vector<std::array<QString, 3>> rows;
        std::vector<std::vector<double>> stations;
        QString row2depth; // shown after reading
    };
    const Case cases[] = {
        {"tied in at the surface", {{"500", "2", "10"}, {"800", "4", "20"}}, {{0, 0, 0}, {500, 2, 10}, {800, 4, 20}},
         "0"},
        {"empty angles repeat the row above", {{"0", "", ""}, {"100", "3", "40"}, {"200", "", ""}},
         {{0, 0, 0}, {100, 3, 40}, {200, 3, 40}}, "0"},
        {"an empty depth ends the survey", {{"0", "0", "0"}, {"100", "1", "1"}, {"200", "2", "2"}, {"", "", ""},
                                            {"400", "4", "4"}},
         {{0, 0, 0}, {100, 1, 1}, {200, 2, 2}}, "0"},
        {"typed decimals", {{"0", "0", "0"}, {"150.75", "1.125", "359.5"}}, {{0, 0, 0}, {150.75, 1.125, 359.5}}, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Survey::resetGlobals();
        open();
        typeRows(c.rows);
        editor->ReadStationsFromGrid();
        EXPECT_EQ(Stations(), c.stations);
        EXPECT_EQ(cell(2, 0), c.row2depth);
        delete editor.data();
    }
    // The tie-in shows the surface row and moves the typed rows down.
    Survey::resetGlobals();
    open();
    typeRows({{"500", "2", "10"}});
    editor->ReadStationsFromGrid();
    EXPECT_EQ(cell(2, 1), QStringLiteral("0.00"));
    EXPECT_EQ(cell(3, 0), QStringLiteral("500"));
    EXPECT_EQ(gGridStationCount, 2);
}

// Under a user-defined system without a depth unit name, the rows still count.
TEST_F(EditSurTest, EmptyDepthUnitCell)
{
    open();
    gUserUnitLabel[kLengthQuantity].clear();
    editor->optUserDefined->click();
    EXPECT_EQ(cell(1, 0), QString());
    typeRows({{"0", "0", "0"}, {"100", "1", "2"}});
    editor->ReadStationsFromGrid();
    EXPECT_EQ(gStationCount, 2);
    EXPECT_EQ(gD15UnitSystem, UserDefined);
}

// What O.K., Save and Save As cannot read is refused before anything changes: the message names the
// row, the window stays open, the stations, the profile and the file stay as they were. Typed
// with real keys into the grid, the buttons clicked with the mouse.
TEST_F(EditSurTest, RefusesCellsItCannotRead)
{
    struct Case {
        const char *name;
        std::array<QString, 3> row; // typed as station 3
        QString message;
    };
    const Case cases[] = {
        {"letters", {"200", "abc", "10"}, "Row 3, Inclination: \"abc\" is not a number (decimals are typed with a point)."},
        {"decimal comma in a depth", {"250,5", "3", "10"},
         "Row 3, Depth: \"250,5\" is not a number (decimals are typed with a point)."},
        {"decimal comma in an angle", {"200", "2,5", "10"},
         "Row 3, Inclination: \"2,5\" is not a number (decimals are typed with a point)."},
        {"azimuth of 400", {"200", "3", "400"}, "Row 3: the azimuth 400 lies outside 0 to 360 degrees."},
        {"negative azimuth", {"200", "3", "-0.5"}, "Row 3: the azimuth -0.5 lies outside 0 to 360 degrees."},
        {"inclination of 200", {"200", "200", "10"}, "Row 3: the inclination 200 lies outside 0 to 180 degrees."},
    };
    const QByteArray file(" 2 \r\n 0 ,0,0\r\n 100 , 1 , 2 \r\n 0 \r\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Survey::resetGlobals();
        write(QStringLiteral("well.d15"), file);
        gSurveyFileName = path(QStringLiteral("well.d15"));
        Frontend::ReadSurveyFile();
        gResultCount = 0;
        open();
        editor->show();
        ASSERT_TRUE(WaitLaidOut(*editor));
        for (int col = 0; col < 3; ++col)
            typeKeys(4, col, c.row[std::size_t(col)]);
        ASSERT_EQ(cell(4, 0), c.row[0]);
        ASSERT_EQ(cell(4, 1), c.row[1]);
        ASSERT_EQ(cell(4, 2), c.row[2]);

        for (QPushButton *button : {editor->cmdOK, editor->cmdSave, editor->cmdSaveAs}) {
            SCOPED_TRACE(button->objectName().toStdString());
            dialogs->clear();
            dialogs->answerMsgBox(Dialogs::vbOK);
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(dialogs->messages(), QStringList{c.message});
            EXPECT_TRUE(dialogs->allAnswered());
            EXPECT_FALSE(closed());
            EXPECT_EQ(Stations(), (std::vector<std::vector<double>>{{0, 0, 0}, {100, 1, 2}}));
            EXPECT_EQ(gResultCount, 0);
            EXPECT_EQ(read(QStringLiteral("well.d15")), file);
            EXPECT_EQ(gSurveyFileName, path(QStringLiteral("well.d15")));
            EXPECT_EQ(editor->Grid1->currentRow(), 4);
        }
        delete editor.data();
    }

    // Mended, the same row is taken.
    dialogs->clear();
    Survey::resetGlobals();
    write(QStringLiteral("well.d15"), file);
    gSurveyFileName = path(QStringLiteral("well.d15"));
    Frontend::ReadSurveyFile();
    open();
    editor->show();
    ASSERT_TRUE(WaitLaidOut(*editor));
    for (int col = 0; col < 3; ++col)
        typeKeys(4, col, std::array<QString, 3>{"200", "2.5", "360"}[std::size_t(col)]);
    QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
    EXPECT_TRUE(dialogs->messages().isEmpty());
    EXPECT_EQ(read(QStringLiteral("well.d15")),
              QByteArray(" 3 \r\n 0 ,0,0\r\n 100 , 1 , 2 \r\n 200 , 2.5 , 360 \r\n 0 \r\n"));
}

TEST_F(EditSurTest, OkCalculatesAndCloses)
{
    open();
    typeRows({{"0", "0", "0"}, {"300", "30", "0"}});
    editor->cmdOK->click();
    EXPECT_TRUE(closed());
    EXPECT_EQ(gResultCount, 4);
    EXPECT_NEAR(gResTVD[4], 286.4789, 1e-4);

    // Stations out of order: the error is shown and Cancel keeps the window for mending.
    open();
    typeRows({{"0", "0", "0"}, {"300", "30", "0"}, {"200", "30", "0"}});
    dialogs->answerMsgBox(Dialogs::vbCancel);
    editor->cmdOK->click();
    ASSERT_FALSE(closed());
    EXPECT_EQ(dialogs->messages().size(), 1);
}

TEST_F(EditSurTest, OpenThenSaveKeepsTheFileValues)
{
    write(QStringLiteral("well.d15"), " 2 \r\n 0 ,0,0\r\n 1234.56 , 12.345 , 7.5 \r\n 0 \r\n");
    open();
    dialogs->answerOpen(path(QStringLiteral("well.d15")));
    editor->cmdOpen->click();
    EXPECT_EQ(cell(3, 0), QStringLiteral("1235"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey: ") + path(QStringLiteral("well.d15")));
    editor->cmdSave->click();
    EXPECT_EQ(read(QStringLiteral("well.d15")), QByteArray(" 2 \r\n 0 ,0,0\r\n 1234.56 , 12.345 , 7.5 \r\n 0 \r\n"));

    // A cell typed over takes what was typed.
    type(3, 0, QStringLiteral("1300"));
    editor->cmdSave->click();
    EXPECT_EQ(read(QStringLiteral("well.d15")), QByteArray(" 2 \r\n 0 ,0,0\r\n 1300 , 12.345 , 7.5 \r\n 0 \r\n"));

    // Rows inserted above keep the values with their rows.
    editor->Grid1->setCurrentCell(3, 0);
    editor->cmdInsertRow->click();
    type(3, 0, QStringLiteral("50"));
    editor->cmdSave->click();
    EXPECT_EQ(read(QStringLiteral("well.d15")),
              QByteArray(" 3 \r\n 0 ,0,0\r\n 50 ,0,0\r\n 1300 , 12.345 , 7.5 \r\n 0 \r\n"));
}

TEST_F(EditSurTest, NewSaveAndSaveAs)
{
    SetStations({{0, 0, 0}, {100, 1, 1}});
    gGridStationCount = 2;
    gSurveyFileName = path(QStringLiteral("old.d15"));
    open();
    editor->cmdNew->click();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey"));
    EXPECT_EQ(cell(3, 0), QString());
    EXPECT_EQ(gStationCount, 0);
    EXPECT_TRUE(gSurveyFileName.isEmpty());
    editor->cmdSave->click(); // no current file: nothing
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("old.d15"))));

    // An empty grid saved as a new file: count 0 and the unit line.
    dialogs->answerSave(path(QStringLiteral("empty")));
    editor->cmdSaveAs->click();
    EXPECT_EQ(gSurveyFileName, path(QStringLiteral("empty.d15")));
    EXPECT_EQ(read(QStringLiteral("empty.d15")), QByteArray(" 0 \r\n 0 \r\n"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey: ") + gSurveyFileName);

    // Cancel in Save As writes nothing.
    dialogs->answerSave(QString());
    editor->cmdSaveAs->click();
    EXPECT_TRUE(dialogs->messages().isEmpty());
}

// A file of one station emptied in the grid: the question speaks of that one station.
TEST_F(EditSurTest, SavingNoStationsOverOneAsksAboutThatStation)
{
    write(QStringLiteral("one.d15"), " 1 \r\n0\t0\t0\r\n 0 \r\n");
    open();
    editor->show();
    ASSERT_TRUE(WaitLaidOut(*editor));
    dialogs->answerOpen(path(QStringLiteral("one.d15")));
    QTest::mouseClick(editor->cmdOpen, Qt::LeftButton);
    ASSERT_EQ(cell(2, 0), QStringLiteral("0"));
    editor->Grid1->setCurrentCell(2, 0);
    QTest::keyClick(editor->Grid1, Qt::Key_X);
    ASSERT_TRUE(editor->grdText->isVisible());
    QTest::keyClick(editor->grdText, Qt::Key_Backspace);
    QTest::keyClick(editor->grdText, Qt::Key_Return);
    ASSERT_EQ(cell(2, 0), QString());
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbNo);
    QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
    EXPECT_EQ(dialogs->messages(), QStringList{path(QStringLiteral("one.d15")) +
                                               QStringLiteral(" holds 1 station and the grid none. Save the empty survey over it?")});
}

// Survey files as a text editor saves them (a byte-order mark, blank lines, TABs) open on their
// stations. A grid emptied by the user is not saved over a file that holds stations unasked.
TEST_F(EditSurTest, OpensFilesAsATextEditorSavesThemAndAsksBeforeSavingNoStationsOverSome)
{
    for (const char *name : {"bom.d15", "blank-lines.d15", "tabs.d15"}) {
        SCOPED_TRACE(name);
        Survey::resetGlobals();
        dialogs->clear();
        QString copy;
        openFixture(name, copy);
        EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
        const QString want[3][3] = {{"0", "0.00", "0.00"}, {"500", "2.50", "45.00"}, {"1000", "10.00", "0.00"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(cell(r + 2, c), want[r][c]) << r << "," << c;
        EXPECT_EQ(cell(5, 0), QString());
        EXPECT_TRUE(editor->optAPIMetric->isChecked());

        // The first depth typed away leaves no station in the grid.
        const QByteArray held = read(QString::fromLatin1(name));
        editor->Grid1->setCurrentCell(2, 0);
        QTest::keyClick(editor->Grid1, Qt::Key_X);
        ASSERT_TRUE(editor->grdText->isVisible());
        QTest::keyClick(editor->grdText, Qt::Key_Backspace);
        QTest::keyClick(editor->grdText, Qt::Key_Return);
        ASSERT_EQ(cell(2, 0), QString());
        dialogs->answerMsgBox(Dialogs::vbNo);
        QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
        ASSERT_EQ(dialogs->messages().size(), 1);
        EXPECT_EQ(dialogs->messages()[0],
                  copy + QStringLiteral(" holds 3 stations and the grid none. Save the empty survey over them?"));
        EXPECT_EQ(dialogs->shown().back().buttons & 7, Dialogs::vbYesNo);
        EXPECT_EQ(read(QString::fromLatin1(name)), held);
        // Declined in Save As as well: the file keeps its stations and the editor its file.
        const QString caption = editor->windowTitle();
        write(QStringLiteral("other.d15"), held);
        dialogs->answerSave(path(QStringLiteral("other")));
        dialogs->answerMsgBox(Dialogs::vbNo);
        QTest::mouseClick(editor->cmdSaveAs, Qt::LeftButton);
        EXPECT_EQ(read(QStringLiteral("other.d15")), held);
        EXPECT_EQ(gSurveyFileName, copy);
        EXPECT_EQ(editor->windowTitle(), caption);
        dialogs->answerMsgBox(Dialogs::vbYes);
        QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
        EXPECT_EQ(read(QString::fromLatin1(name)), QByteArray(" 0 \r\n 1 \r\n"));
        EXPECT_TRUE(dialogs->allAnswered());
        delete editor.data();
    }
}

// A file that cannot be read, cancelled in its box, leaves the editor as it was: its grid, its
// caption, and the file Save writes to.
TEST_F(EditSurTest, OpenCancelledOnAFileThatCannotBeReadChangesNothing)
{
    write(QStringLiteral("current.d15"), " 2 \r\n 0 ,0,0\r\n 100 , 1 , 2 \r\n 0 \r\n");
    gSurveyFileName = path(QStringLiteral("current.d15"));
    Frontend::ReadSurveyFile();
    const QString copy = path(QStringLiteral("typo.d15"));
    ASSERT_TRUE(QFile::copy(Fixture("typo.d15"), copy));
    open();
    editor->show();
    ASSERT_TRUE(WaitLaidOut(*editor));
    const QString caption = editor->windowTitle();
    dialogs->answerOpen(copy);
    dialogs->answerMsgBox(Dialogs::vbCancel);
    QTest::mouseClick(editor->cmdOpen, Qt::LeftButton);
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].startsWith(QStringLiteral("Line 5 cannot be read: \"750,4.O,45\".")));
    EXPECT_EQ(editor->windowTitle(), caption);
    EXPECT_EQ(cell(3, 0), QStringLiteral("100"));
    EXPECT_EQ(gSurveyFileName, path(QStringLiteral("current.d15")));
    QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
    QFile typo(Fixture("typo.d15"));
    ASSERT_TRUE(typo.open(QIODevice::ReadOnly));
    EXPECT_EQ(read(QStringLiteral("typo.d15")), typo.readAll());
    EXPECT_EQ(read(QStringLiteral("current.d15")), QByteArray(" 2 \r\n 0 ,0,0\r\n 100 , 1 , 2 \r\n 0 \r\n"));
}

// A survey kept in a spreadsheet (a heading row, a depth shown as "1,027.59", a row without its
// depth, a note), opened with the mouse and Retry in its one box: the heading names the columns,
// the grouped depth is read, the grid holds the stations read and nothing in place of the lines
// left out, the caption says how many were left out,
// and Save writes the stations read.
TEST_F(EditSurTest, OpenTakesTheStationsReadAndTellsTheLinesLeftOut)
{
    SetStations({{0, 0, 0}, {100, 1, 1}, {200, 2, 2}, {300, 3, 3}, {400, 4, 4}, {500, 5, 5}});
    gGridStationCount = 6;
    gD15UnitSystem = Metric;
    QString copy;
    openFixture("retry.d15", copy, Dialogs::vbRetry);
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_TRUE(dialogs->messages()[0].startsWith(QStringLiteral("Line 6 cannot be read: \",18.75,50.25\".")));
    const QString want[5][3] = {
        {"0", "0.00", "0.00"}, {"500", "2.50", "45.00"}, {"1028", "10.00", "47.50"}, {"2000", "27.50", "52.00"}, {"", "", ""}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(cell(r + 2, c), want[r][c]) << r << "," << c;
    EXPECT_EQ(gStationCount, 4);
    EXPECT_TRUE(editor->optAPIEnglish->isChecked());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey: ") + copy + QStringLiteral(" (lines left out: 2)"));

    QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
    EXPECT_EQ(read(QStringLiteral("retry.d15")), QByteArray(" 4 \r\n 0 ,0,0\r\n 500 , 2.5 , 45 \r\n 1027.59 , 10 , 47.5 \r\n 2000 , 27.5 , 52 \r\n 0 \r\n"));
    EXPECT_TRUE(dialogs->allAnswered());
}

// The listing pasted through a Russian spreadsheet (TABs, decimal commas) opens on its six
// stations and its unit system without a word.
TEST_F(EditSurTest, OpensAListingWithDecimalCommas)
{
    QString copy;
    openFixture("ru-tabs.d15", copy);
    EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(QLatin1Char('\n')).toStdString();
    const QString want[7][3] = {{"0", "0.00", "0.00"},     {"500", "2.50", "45.00"},  {"1000", "10.00", "47.50"},
                                {"1500", "18.75", "50.25"}, {"2000", "27.50", "52.00"}, {"2500", "33.25", "52.50"},
                                {"", "", ""}};
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(cell(r + 2, c), want[r][c]) << r << "," << c;
    EXPECT_TRUE(editor->optAPIMetric->isChecked());
    EXPECT_EQ(cell(1, 0), QStringLiteral("m"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey: ") + copy);
}

// The caption shows the path as it is, on a file system that tells case apart, and so does the
// name the Save As dialog builds.
TEST_F(EditSurTest, CaptionShowsThePathAsItIs)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Rig7")));
    write(QStringLiteral("Rig7/Well7.d15"), " 1 \r\n 0 ,0,0\r\n 0 \r\n");
    open();
    editor->show();
    ASSERT_TRUE(WaitLaidOut(*editor));
    dialogs->answerOpen(path(QStringLiteral("Rig7/Well7.d15")));
    QTest::mouseClick(editor->cmdOpen, Qt::LeftButton);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey: ") + path(QStringLiteral("Rig7/Well7.d15")));

    dialogs->answerSave(path(QStringLiteral("Rig7/well8")));
    QTest::mouseClick(editor->cmdSaveAs, Qt::LeftButton);
    const QString saved = path(QStringLiteral("Rig7/well8.d15"));
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey: ") + saved);
    delete editor.data();

    // Opened again, on the current survey file.
    open();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey: ") + saved);
}

TEST_F(EditSurTest, OpenReadsWellFilesByTheirExtension)
{
    for (const QString &name : {QStringLiteral("a.dt5"), QStringLiteral("b.DT5"), QStringLiteral("c.Dt5")}) {
        SCOPED_TRACE(name.toStdString());
        Survey::resetGlobals();
        gSurveyFileName = path(QStringLiteral("current.d15"));
        write(name, "1\r\n0, 3, 4, 5, 6\r\n1\r\n");
        open();
        dialogs->answerOpen(path(name));
        editor->cmdOpen->click();
        EXPECT_EQ(gWellFileName, path(name));
        EXPECT_EQ(gStationInc[1], 3);
        EXPECT_EQ(gDT5UnitSystem, 1);
        // The caption names the well file, the units stay those of the survey.
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("Well Survey: ") + path(name));
        EXPECT_TRUE(editor->optAPIEnglish->isChecked());
        // Save goes to the survey file that was current.
        editor->cmdSave->click();
        EXPECT_EQ(read(QStringLiteral("current.d15")), QByteArray(" 1 \r\n 0 , 3 , 4 \r\n 0 \r\n"));
        // New takes the well file's unit system.
        editor->cmdNew->click();
        EXPECT_TRUE(editor->optAPIMetric->isChecked());
        EXPECT_EQ(cell(1, 0), QStringLiteral("m"));
        delete editor.data();
    }
    write(QStringLiteral("d.txt"), " 1 \r\n 0 , 9 , 8 \r\n 2 \r\n");
    open();
    dialogs->answerOpen(path(QStringLiteral("d.txt")));
    editor->cmdOpen->click();
    EXPECT_EQ(gSurveyFileName, path(QStringLiteral("d.txt")));
    EXPECT_EQ(gStationInc[1], 9);
    EXPECT_TRUE(editor->optUserDefined->isChecked());
}

TEST_F(EditSurTest, CancelKeepsTheStations)
{
    SetStations({{0, 0, 0}, {100, 1, 1}});
    gGridStationCount = 2;
    open();
    type(3, 0, QStringLiteral("999"));
    editor->cmdCancel->click();
    EXPECT_TRUE(closed());
    EXPECT_EQ(gStationDepth[2], 100);
    open();
    EXPECT_EQ(cell(3, 0), QStringLiteral("100"));
}

TEST_F(EditSurTest, UnitsAndRows)
{
    SetStations({{0, 0, 0}, {100, 1, 1}});
    gGridStationCount = 2;
    open();
    editor->optAPIMetric->click();
    EXPECT_EQ(cell(1, 0), QStringLiteral("m"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("degrees"));
    EXPECT_EQ(cell(3, 0), QStringLiteral("100"));
    EXPECT_EQ(gUnitSystem, Metric);

    // Moving into the last row appends one.
    const int rows = editor->Grid1->rowCount();
    editor->Grid1->setCurrentCell(rows - 1, 0);
    EXPECT_EQ(editor->Grid1->rowCount(), rows + 1);

    // Delete Row on the only row below the fixed rows does nothing.
    editor->Grid1->setRowCount(3);
    editor->Grid1->setCurrentCell(2, 0);
    editor->cmdDeleteRow->click();
    EXPECT_EQ(editor->Grid1->rowCount(), 3);
}

// ---------------------------------------------------------------- the live survey dialog

class ImportSurveyTest : public LiveSurveyFixture {
protected:
    std::unique_ptr<frmImportSurvey> dialog;
    int reloads = 0;
    void load() { dialog = std::make_unique<frmImportSurvey>(nullptr, [this] { ++reloads; }); }
    QStringList assigned() const
    {
        QStringList out;
        for (const QLabel *l : dialog->lblSurveyData)
            out << l->text();
        return out;
    }
    void assign(const QString &field, int slot)
    {
        const auto found = dialog->List1->findItems(field, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        dialog->List1->setCurrentItem(found[0]);
        dialog->cmdAssign[slot]->click();
    }
};

TEST_F(ImportSurveyTest, FieldsAssignedByName)
{
    struct Case {
        const char *name;
        QStringList parameters;
        QStringList slotFields;
    };
    const Case cases[] = {
        {"no speed", {"Depth", "Deviation", "Azimuth", "RPM"}, {"", "Date", "Time", "Depth", "Deviation", "Azimuth", "RPM"}},
        {"names in another case", {"depth", "Inclination"}, {"", "Date", "Time", "", "Inclination", "", ""}},
        {"the later of two inclinations", {"Deviation", "Inclination", "Speed"},
         {"Speed", "Date", "Time", "", "Inclination", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Survey::resetGlobals();
        dbase::resetGlobals();
        startRecording(QString::fromLatin1(c.name) + QStringLiteral(".mdb"), c.parameters);
        load();
        EXPECT_EQ(assigned(), c.slotFields);
        EXPECT_EQ(dialog->List1->currentRow(), dialog->List1->count() - 1);
        EXPECT_TRUE(dialog->optSpeed[2]->isChecked());
        EXPECT_EQ(gSpeedFilter, SpeedAll);
        EXPECT_EQ(dialog->Text1->text(), QStringLiteral("10"));
    }
}

// OK with a slot empty names the slots still empty, however many are matched.
TEST_F(ImportSurveyTest, OkNeedsEverySlotAndSaysWhichAreEmpty)
{
    const QString told = QStringLiteral("No parameters to import\n\nNo field is assigned to: %1. Select a field in the list and "
                                        "press \">\" beside each of them.");
    struct Case {
        const char *name;
        QStringList parameters;
        const char *empty;
    };
    const Case cases[] = {
        {"depth, inclination and azimuth matched", {"Depth", "Inclination", "Azimuth"}, "Speed, RPM"},
        {"nothing matched", {"ROP"}, "Speed, Depth, Inclination (Deviation), Azimuth, RPM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Survey::resetGlobals();
        dbase::resetGlobals();
        dialogs->clear();
        startRecording(QString::fromLatin1(c.name) + QStringLiteral(".mdb"), c.parameters);
        load();
        dialogs->answerMsgBox(Dialogs::vbOK);
        dialog->cmdOK->click();
        EXPECT_EQ(dialogs->messages(), QStringList{told.arg(QString::fromLatin1(c.empty))});
        EXPECT_EQ(dialogs->shown()[0].buttons, Dialogs::vbInformation);
        EXPECT_FALSE(gLiveSurveyOn);
    }
    Survey::resetGlobals();
    dbase::resetGlobals();
    dialogs->clear();

    startRecording(QStringLiteral("a.mdb"), {"Depth", "Deviation", "Azimuth", "RPM", "ROP"});
    load();
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialog->cmdOK->click();
    EXPECT_EQ(dialogs->messages(), QStringList{told.arg(QStringLiteral("Speed"))});
    EXPECT_FALSE(gLiveSurveyOn);
    EXPECT_TRUE(gSurveyField[SlotDepth].name.isEmpty());

    // A field already in a slot stays where it is, and the user is told where; put into its own
    // slot again, nothing needs saying.
    dialogs->clear();
    dialogs->answerMsgBox(Dialogs::vbOK);
    assign(QStringLiteral("Depth"), 0);
    EXPECT_EQ(assigned()[0], QString());
    EXPECT_EQ(dialogs->messages(), QStringList{QStringLiteral("The field Depth is already assigned to Depth, and a field can be assigned to "
                                                              "one box only. To assign it here, first assign another field to Depth.")});
    dialogs->clear();
    assign(QStringLiteral("Depth"), 3);
    EXPECT_EQ(assigned()[3], QStringLiteral("Depth"));
    EXPECT_TRUE(dialogs->messages().isEmpty());
    assign(QStringLiteral("ROP"), 0);
    EXPECT_EQ(assigned()[0], QStringLiteral("ROP"));

    dialog->Text1->setText(QStringLiteral("12.5"));
    dialog->cmdOK->click();
    EXPECT_TRUE(gLiveSurveyOn);
    EXPECT_TRUE(gSurveyTableReady);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(CTCALC::gCalcInterval, 12);
    EXPECT_EQ(gSurveyField[SlotSpeed].name, QStringLiteral("ROP"));
    EXPECT_EQ(gSurveyField[SlotInclination].name, QStringLiteral("Deviation"));
    EXPECT_TRUE(dbase::State().m_MainCon->tableExists(QStringLiteral("surveyData")));
}

TEST_F(ImportSurveyTest, IntervalTexts)
{
    startRecording(QStringLiteral("a.mdb"));
    struct Case {
        QString text;
        std::int32_t interval;
        bool accepted;
    };
    const Case cases[] = {{"12.5", 12, true}, {"13.5", 14, true}, {"abc", 0, true}, {"-4", -4, true},
                          {"40000", 77, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        CTCALC::gCalcInterval = 77;
        reloads = 0;
        load();
        dialog->Text1->setText(c.text);
        if (!c.accepted)
            dialogs->answerMsgBox(Dialogs::vbOK);
        dialog->cmdOK->click();
        EXPECT_EQ(CTCALC::gCalcInterval, c.interval);
        EXPECT_EQ(reloads, c.accepted ? 1 : 0);
    }
}

TEST_F(ImportSurveyTest, StopAndCancel)
{
    startRecording(QStringLiteral("a.mdb"));
    load();
    dialog->cmdOK->click();
    ASSERT_TRUE(gLiveSurveyOn);
    gSpeedFilter = SpeedPullingOut;

    // Cancel leaves the survey running, with all readings counted.
    load();
    dialog->cmdCancel->click();
    EXPECT_TRUE(gLiveSurveyOn);
    EXPECT_EQ(gSpeedFilter, SpeedAll);

    load();
    dialog->optSpeed[0]->click();
    EXPECT_EQ(gSpeedFilter, SpeedRunningIn);
    dialog->Command1->click();
    EXPECT_FALSE(gLiveSurveyOn);
    EXPECT_TRUE(gSurveyTableReady); // acquisition goes on recording stations
}

TEST_F(ImportSurveyTest, WithoutADataFile)
{
    dialogs->answerMsgBox(Dialogs::vbRetry); // the field list
    load();
    EXPECT_EQ(dialog->List1->count(), 0);
    EXPECT_TRUE(dialog->optSpeed[2]->isChecked());
    for (int i = 0; i < 7; ++i)
        dialog->lblSurveyData[i]->setText(QStringLiteral("F%1").arg(i));
    dialogs->answerMsgBox(Dialogs::vbOK);
    dialog->cmdOK->click();
    EXPECT_FALSE(gLiveSurveyOn);
    EXPECT_FALSE(gSurveyTableReady);
    EXPECT_EQ(reloads, 0);
}

TEST_F(ImportSurveyTest, RussianNamesOnly)
{
    clstranslation messages;
    messages.loadTranslationDB(qEnvironmentVariable("KORA_BINARY_DIR") + QLatin1Char('/') + kMessageDatabase,
                               QStringLiteral("Russian"));
    startRecording(QStringLiteral("a.mdb"), {QStringLiteral("Depth"), QStringLiteral("Глубина")});
    gTranslation = &messages;
    load();
    gTranslation = nullptr;
    EXPECT_EQ(assigned()[3], QStringLiteral("Глубина"));
    EXPECT_EQ(assigned()[1], QString()); // "Date" is "Дата" in Russian
}

} // namespace
