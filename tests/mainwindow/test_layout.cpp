// Every window of the program as the user opens it, in English and in Russian, on the screens a
// rig computer has (1280x800, the smallest, and 1920x1080; see screens.json): nothing cut off,
// nothing larger than the screen, a picture on every toolbar button, every text and picture
// standing 4.5:1 from what is behind it as drawn and a disabled control looking disabled, in the
// light scheme and the dark one, and in Russian no English left but the names every language
// keeps. CTest runs it once per family that stands in for Arial (KORA_FONT_FAMILY, given Arial
// and the default font by FONTCONFIG_FILE). The pictures are kept in the build folder
// (windows/<family>/mainform-<size>.png, windows/<family>/<language>/<window>.png and, under the
// dark scheme, windows/<family>/dark/<language>/<window>.png) for a look.

#include "datafile/dbase.h"
#include "datafile/fileexist.h"
#include "datafile/incparams.h"
#include "drivers/formatteddata.h"
#include "drivers/frmkvshoneywelleztrend.h"
#include "drivers/frmstatus.h"
#include "drivers/hardwaresettings.h"
#include "drivers/intermittent.h"
#include "drivers/requesteddata.h"
#include "drivers/tervohardware.h"
#include "drivers/tervosettings.h"
#include "drivers/witslevel0.h"
#include "settings/wits.h"
#include "settings/witsout.h"
#include "witsout/witsoutlink.h"
#include "witsout/witsoutsettings.h"
#include "parameters/parameterstable.h"
#include "acquisition/alarmlog.h"
#include "csvconvert/dataexport.h"
#include "csvconvert/frmexport.h"
#include "csvconvert/wizard.h"
#include "datafile/history.h"
#include "drivers/modbussettings.h"
#include "mqtt/mqttdialog.h"
#include "parameters/properties.h"
#include "summary/frmalarmlog.h"
#include "graph/graphformnew.h"
#include "graph/plotgestures.h"
#include "externaldata/frmextgraphform.h"
#include "externaldata/frmimprtlivedata.h"
#include "externaldata/frmproperties.h"
#include "mainwindow/frmautodetect.h"
#include "mainwindow/mainform.h"
#include "opc/frmmainopc.h"
#include "opc/opcdialogs.h"
#include "opc/opcglobals.h"
#include "opc/opcinstall.h"
#include <QTreeWidget>
#include "parameters/calibrateform.h"
#include "platform/frmprinterselect.h"
#include "platform/printerchoice.h"
#include "platform/database.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/colourscheme.h"
#include "platform/twips.h"
#include "platform/wait.h"
#include "graph/globals.h"
#include "printing/frmprintgraph.h"
#include "settings/computedparameters.h"
#include "settings/eqeditor.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/mainwindowlink.h"
#include "settings/readingtimes.h"
#include "platform/localsettings.h"
#include "settings/password.h"
#include "settings/translation.h"
#include "settings/useroptions.h"
#include "survey/editsur.h"
#include "survey/frmimportsurvey.h"
#include "survey/frontend.h"
#include "acquisition/alarmlog.h"
#include "summary/frmalarmlog.h"
#include "summary/frmrtsumrep.h"
#include "summary/frmsummaryreport.h"
#include "summary/summarywindows.h"
#include "survey/reportform.h"
#include "well3d/frm3dwell.h"
#include "languagewindowfixture.h"
#include "ptypair.h"
#include "testsupport.h"
#include "menuclick.h"
#include "windowwalk.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QFontInfo>
#include <QTimer>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QPointer>
#include <QHeaderView>
#include <QScrollBar>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTest>
#include <algorithm>
#include <cmath>

using namespace testing_kora;

namespace {

// The family this run was given for Arial, and the folder of its pictures.
QString fontFamily() { return qEnvironmentVariable("KORA_FONT_FAMILY"); }
QString picturesFolder()
{
    QString family = fontFamily();
    family.remove(QLatin1Char(' '));
    return qEnvironmentVariable("KORA_BINARY_DIR") + QStringLiteral("/windows/") + (family.isEmpty() ? QStringLiteral("default") : family);
}

} // namespace

// A test's folders have no neighbours from tests running at the same time: the file dialog shows
// the folder it opens among its neighbours, and another test's folder there is a text in English.
TEST(LayoutFolders, ATestsFolderHasNoNeighboursFromOtherTests)
{
    QTemporaryDir mine;
    ASSERT_TRUE(mine.isValid());
    const QFileInfo info(mine.path());
    const QStringList others =
        QDir(info.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).filter(
            QRegularExpression(QStringLiteral("^(?!runtime-)")));
    EXPECT_EQ(others.join(QLatin1Char(' ')).toStdString(), info.fileName().toStdString()) << "beside it in " << info.path().toStdString();
}

// Arial and the default font are the family asked for, or the run would look at another one's
// sizes: the family comes from the fontconfig file CTest gives and the fonts scripts/setup.sh
// installs.
TEST(LayoutFont, ArialAndTheDefaultFontAreTheFamilyOfTheRun)
{
    if (fontFamily().isEmpty())
        GTEST_SKIP() << "run by CTest, which names the family";
    for (const QFont &f : {QFont(QStringLiteral("Arial")), QApplication::font()}) {
        QFont bold = f;
        bold.setBold(true);
        for (const QFont &face : {f, bold})
            // A family found in more than one foundry is named with it: "Nimbus Sans [urw]".
            EXPECT_EQ(QFontInfo(face).family().section(QStringLiteral(" ["), 0, 0).toStdString(), fontFamily().toStdString())
                << f.family().toStdString() << (face.bold() ? " bold" : "") << ": is the family installed (scripts/setup.sh)?";
    }
}

namespace {

// Names and terms that stay as they are in every language: the program's and the makers' and
// products' names (in the protocol names too), file formats and standards, the line-end and
// handshake names and the language list's own "English". Dates name their months in the
// language.
QStringList keptEnglish()
{
    QStringList kept = {QStringLiteral("National Oil Well"), QStringLiteral("S&S DAS"), QStringLiteral("Data Taker"),
                        QStringLiteral("KVS - Honeywell eZtrend"), QStringLiteral("NUVO"), QStringLiteral("HMI"), QStringLiteral("DLL")};
    kept << QStringLiteral("KORA") << QStringLiteral("TERVO") << QStringLiteral("BRIXA") << QStringLiteral("Xon/Xoff")
         << QStringLiteral("HTML") << QStringLiteral("CSV") << QStringLiteral("MDB") << QStringLiteral("XML") << QStringLiteral("LAS") << QStringLiteral("PDF") << QStringLiteral("OPC")
         << QStringLiteral("COM") << QStringLiteral("IP") << QStringLiteral("Ethernet")
         << QStringLiteral("CR") << QStringLiteral("LF") << QStringLiteral("English") << QStringLiteral("WITS")
         << QStringLiteral("Modbus TCP") << QStringLiteral("Modbus RTU") << QStringLiteral("TCP");
    return kept;
}

// What the test itself typed in: template and file names.
const QStringList kData = {QStringLiteral("Rig 7 night shift"), QStringLiteral("Rig 7 day shift"),
                           QStringLiteral("/data/rig7/well 12 run 3 (2).mdb"), QStringLiteral("/data/rig7/well 12 run 3.mdb")};

class WindowsTest : public LanguageWindowTest<KoraTest> {
protected:
    void SetUp() override
    {
        LanguageWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        form->show();
        model();
    }
    QString protocol() const override { return QStringLiteral("BRIXA version 5"); }
    void beforeLoad() override
    {
        // Every serial port is a pty of this test's own, so the serial dialog's port check and
        // the board windows never touch a real line or another test's.
        ASSERT_TRUE(pty.start());
        for (int n = 1; n <= 16; ++n)
            pty.mapPort(n);
    }
    bool russian() const { return language() == QLatin1String("Russian"); }

    // Eight device parameters with their names, a board of 18 channels and two templates.
    void model()
    {
        gNumberOfParameters = 8;
        for (int i = 1; i <= 8; ++i) {
            gParameters[i].name = getmsg(QStringLiteral("Parameter "), 98) + QString::number(i);
            gParameters[i].units = getmsg(QStringLiteral("Units"), 140);
            gParameters[i].FormIndex = std::int16_t(i);
            gParameters[i].GraphVisible = true;
            gDisplayParameters[i] = gParameters[i];
        }
        gDisplayParameterCount = 8;
        gDelimiter = QStringLiteral(",");
        gTerminator = QStringLiteral("\r");
        gSamplingRate = 1.0 / 86400.0;
        gTimeOut = 5;
        gChannelCount = 18;
        gHardwareSettingsTable.ReDim(gChannelCount, 5);
        for (int r = 1; r <= gChannelCount; ++r) {
            gHardwareSettingsTable(r, 1) = 0.0;
            gHardwareSettingsTable(r, 2) = 1.0;
            gHardwareSettingsTable(r, 3) = QStringLiteral("#0.000");
            gHardwareSettingsTable(r, 4) = QStringLiteral("None");
            gHardwareSettingsTable(r, 5) = QStringLiteral("None");
        }
        gNumberOfTemplates = 2;
        gTemplateNames.ReDim(0, 2);
        gTemplateNames[1] = QStringLiteral("Rig 7 night shift");
        gTemplateNames[2] = QStringLiteral("Rig 7 day shift");
    }

    // What the test asks of every window while it is open.
    void look(QWidget &w, const QString &name, const QStringList &alsoKept = {})
    {
        SCOPED_TRACE(name.toStdString());
        w.activateWindow();
        ASSERT_TRUE(Wait::Until([&] { return w.isVisible(); }, 2000));
        QCoreApplication::processEvents(); // the window system's answer to a size set while showing
        windowwalk::Grab(&w, picturesFolder() + (ColourScheme::Dark() ? QStringLiteral("/dark") : QString()) +
                                 QStringLiteral("/%1/%2.png").arg(language(), name));
        const QStringList clipped = windowwalk::Clipped(&w);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
        const QStringList unreadable = windowwalk::Unreadable(&w, windowwalk::kReadable);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
        if (russian()) {
            const QStringList english = windowwalk::English(windowwalk::VisibleTexts(&w), alsoKept + kData + keptEnglish());
            EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();
        }
        ++looked;
    }
    // Looks at a window's colours alone: the lengths and language of its texts are looked at
    // where it is tested on its own.
    void lookAtColours(QWidget &w, const QString &name)
    {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(Wait::Until([&] { return w.isVisible(); }, 2000));
        QCoreApplication::processEvents();
        windowwalk::Grab(&w, picturesFolder() + (ColourScheme::Dark() ? QStringLiteral("/dark") : QString()) +
                                 QStringLiteral("/%1/%2.png").arg(language(), name));
        const QStringList unreadable = windowwalk::Unreadable(&w, windowwalk::kReadable);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
    }
    // Answers the next modal dialog by looking at it and closing it with Esc.
    void lookAtModal(const QString &name, const QStringList &alsoKept = {})
    {
        dialogs->answerModal([this, name, alsoKept](QDialog &d) {
            look(d, name, alsoKept);
            d.reject();
            return int(QDialog::Rejected);
        });
    }
    // A window of Qt's own (message, input and file boxes) opened through the program's dialog
    // seam with the widgets behind it.
    void lookAtQtDialog(const QString &name, const std::function<void()> &open)
    {
        Dialogs::setProvider(nullptr);
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || seen)
                return;
            seen = true;
            // Qt's Russian writes "OK" in Latin letters; the file dialog shows the folder's path,
            // and while it loads, the folders above it and their entries by name.
            QStringList kept{QStringLiteral("OK")}, names;
            for (QDir d(config->path()); !d.isRoot();) {
                kept << d.absolutePath();
                names << d.dirName();
                if (!d.cdUp())
                    break;
            }
            kept << names;
            look(*modal, name, kept);
            if (auto *d = qobject_cast<QDialog *>(modal))
                d->reject();
        });
        poll.start();
        open();
        poll.stop();
        Dialogs::setProvider(dialogs.get());
        EXPECT_TRUE(seen) << name.toStdString();
    }

    // Twenty minutes of readings at one a second from 23:50, drawn into the windows of `graphs`
    // as the reading processor draws them: each page has scrolled and shows its time labels,
    // the date after midnight, the curves and their values.
    void drawReadings(const std::vector<int> &graphs)
    {
        gMaximumTime = QStringLiteral("3600");
        gPixelsLength = QStringLiteral("120");
        gPixelDivide = QStringLiteral("15");
        gSampleDays = gSamplingRate = 1.0 / 86400;
        gSampleSeconds = 1;
        const double second = 1.0 / 86400, section = 120 * second;
        gFileStartTime = vb::DateSerial(2024, 5, 6) + vb::TimeSerial(23, 50, 0);
        gGraphStartTime = gNextScrollTime = gLastRecordTime = gFileStartTime;
        for (int slot : graphs) {
            GraphWindows::SetFormUpdatedTime(slot, gGraphStartTime);
            GraphWindows::WriteDate(slot, gGraphStartTime, gGraphStartTime + section);
        }
        const auto value = [](int curve, int s) { return 20.0 * curve + 10 * std::sin(s / 60.0 + curve); };
        for (int s = 0; s < 20 * 60; ++s) {
            gReadingTime = gFileStartTime + s * second;
            for (int slot : graphs) {
                if (gReadingTime >= gNextScrollTime)
                    GraphWindows::Picture2_Update(slot, gNextScrollTime, gNextScrollTime + section);
                for (int c = 1; c <= gNumberOfCurves[slot]; ++c) {
                    const int p = gGraphParams(c, slot);
                    GraphWindows::WriteValuesToLabels(slot, p, value(c, s));
                    GraphWindows::PlotValue(slot, gLastRecordTime, gReadingTime, value(c, std::max(s - 1, 0)), value(c, s), 0, 100,
                                            gDisplayParameters[p].color, true);
                }
            }
            if (GraphWindows::FormUpdatedTime(graphs.front()) != 0)
                gGraphStartTime = GraphWindows::FormUpdatedTime(graphs.front());
            if (gReadingTime >= gNextScrollTime)
                gNextScrollTime += section;
            gLastRecordTime = gReadingTime;
        }
    }

    // The readings drawReadings draws, one every ten seconds, recorded into a data file that is
    // the file being recorded; the column of display parameter `noValue` holds none.
    void recordReadings(int noValue)
    {
        const QString file = config->path() + QStringLiteral("/readings.mdb");
        dialogs->answerModal([](QDialog &) { return int(QDialog::Rejected); }); // the summary's parameters as they are
        dbase::CreateDataFile(file);
        auto con = std::make_shared<db::Connection>();
        con->open(file, db::OpenMode::ReadWrite);
        const QStringList cols = con->columnNames(QStringLiteral("logData")).mid(3);
        QStringList names{QStringLiteral("\"Date\""), QStringLiteral("\"Time\"")}, marks{QStringLiteral("?"), QStringLiteral("?")};
        for (const QString &c : cols) {
            names << db::quoteIdentifier(c);
            marks << QStringLiteral("?");
        }
        const QString insert = QStringLiteral("INSERT INTO logData (%1) VALUES (%2)").arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        for (int s = 0; s < 20 * 60; s += 10) {
            const double t = gFileStartTime + s / 86400.0;
            QVariantList v{dbase::StoredDate(t), dbase::StoredTime(t)};
            for (int c = 1; c <= cols.size(); ++c)
                v << (c == noValue ? QVariant() : QVariant(20.0 * c + 10 * std::sin(s / 60.0 + c)));
            con->execute(insert, v);
        }
        dbase::State().m_MainCon = con;
    }

    // A recorded data file as gDataFileName: forty readings of the eight parameters from 23:10 on
    // 6 May 2024, and a summary row of the first three every five minutes from 23:12 with these
    // comments.
    void makeSummaryFile(const QStringList &comments)
    {
        for (int i = 1; i <= 8; ++i)
            gDisplayParameters[i].InSummary = i <= 3;
        gDataFileName = config->path() + QStringLiteral("/summary.mdb");
        dialogs->answerModal([](QDialog &) { return int(QDialog::Rejected); }); // the summary's parameters as they are
        dbase::CreateDataFile(gDataFileName);
        db::Connection con;
        con.open(gDataFileName, db::OpenMode::ReadWrite);
        const QStringList logCols = con.columnNames(QStringLiteral("logData")).mid(3);
        const QStringList sumCols = con.columnNames(QStringLiteral("SummaryReport"));
        for (int k = 0; k < 40; ++k) {
            QVariantList v{QStringLiteral("2024-05-06"), QStringLiteral("23:%1:00").arg(10 + k)};
            QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
            for (int c = 0; c < logCols.size(); ++c) {
                v << 100.0 * c + k * 0.25;
                marks << QStringLiteral("?");
            }
            con.execute(QStringLiteral("INSERT INTO logData (\"Date\", \"Time\", ") +
                            [&] {
                                QStringList q;
                                for (const QString &c : logCols)
                                    q << db::quoteIdentifier(c);
                                return q.join(QStringLiteral(", "));
                            }() +
                            QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                        v);
        }
        for (int k = 0; k < comments.size(); ++k) {
            QVariantList v{QStringLiteral("2024-05-06"), QStringLiteral("23:%1:00").arg(12 + 5 * k)};
            for (int c = 2; c < sumCols.size() - 1; ++c)
                v << 100.0 * c + k;
            v << comments[k];
            QStringList marks;
            for (int i = 0; i < v.size(); ++i)
                marks << QStringLiteral("?");
            con.execute(QStringLiteral("INSERT INTO SummaryReport VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'), v);
        }
        con.close();
    }

    // Opens every window of the program in turn and looks at it.
    void walkEveryWindow();

    PtyPair pty;
    int looked = 0;
};

void WindowsTest::walkEveryWindow()
{
    look(*form, QStringLiteral("MainForm"));
    // The status bar's date names its month in the language.
    if (russian()) {
        EXPECT_FALSE(form->panel(3)->text().contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << form->panel(3)->text().toStdString();
    }
    // The red alarm button in the logo strip.
    form->Command1->show();
    look(*form, QStringLiteral("MainForm-alarm"));
    form->Command1->hide();
    // The playback speed box on the toolbar, with its longest text.
    form->button(QStringLiteral("ScrollBar"))->setVisible(true);
    form->HScroll1->setValue(100);
    look(*form, QStringLiteral("MainFormPlaybackSpeed"));
    form->HScroll1->setValue(1);
    form->button(QStringLiteral("ScrollBar"))->setVisible(false);

    // A graph window of four curves, as Connect builds it: black (the colour a parameter starts
    // with), red, green and blue.
    GraphFormNew::InstallHooks();
    gLiveMode = true;
    const std::int32_t colors[] = {0, 0xFF, 0x8000, 0xFF0000};
    for (int i = 1; i <= 4; ++i) {
        gDisplayParameters[i].FormIndex = 1;
        gDisplayParameters[i].color = colors[i - 1];
    }
    General::GroupGraphParameters(4);
    General::RebuildGraphForms();
    ASSERT_FALSE(gGraphForms[1].isNull());
    drawReadings({1});
    look(*gGraphForms[1], QStringLiteral("GraphFormNew"));
    // The readout across the graphs over the same readings recorded, the last curve without a
    // value.
    {
        recordReadings(4);
        Graph::PlotGestures::ReadoutAcross(gLastRecordTime - 45.0 / 86400);
        const QWidget *readout = gGraphForms[1]->Pic2->findChild<QWidget *>(QStringLiteral("ReadoutOverlay"));
        EXPECT_TRUE(readout && readout->isVisible());
        look(*gGraphForms[1], QStringLiteral("GraphFormNew-readout"));
        Graph::PlotGestures::HideReadoutAcross();
        dbase::State().m_MainCon.reset();
    }
    for (int i = 1; i <= 4; ++i)
        gDisplayParameters[i].color = 0;
    General::GroupGraphParameters(0);
    General::RebuildGraphForms();

    // The Edit menu's dialogs.
    lookAtModal(QStringLiteral("ClearSettings"));
    form->mnuEditClear_Click();
    lookAtModal(QStringLiteral("frmUserOptions"));
    form->mnuEditUserOptions_Click();
    lookAtModal(QStringLiteral("SelectLanguage"));
    form->mnuEditLanguage_Click();
    lookAtModal(QStringLiteral("SaveTemplate"));
    form->mnuEditSaveTemplate_Click();
    lookAtModal(QStringLiteral("LoadTemplate"));
    form->mnuEditLoadTemplate_Click();
    lookAtModal(QStringLiteral("DeleteTemplate"));
    form->mnuEditDeleteTemplate_Click();

    // The serial dialog and its follow-ups.
    {
        dialogs->answerMsgBox(Dialogs::vbOK); // the ports found
        HardwareSettings h(form.get());
        // The device list names the port's device, this test's pty; the typed device's tip names
        // an example path. A path is the same in every language.
        lookAtModal(QStringLiteral("HardwareSettings"), {SerialPaths::DevicePath(gPortNumber), QStringLiteral("/dev/pts/3")});
        Dialogs::ShowModal(h);
    }
    {
        FormattedData f(form.get());
        lookAtModal(QStringLiteral("FormattedData"));
        Dialogs::ShowModal(f);
    }
    {
        frmKVSHoneywellEZtrend k(form.get());
        lookAtModal(QStringLiteral("frmKVSHoneywellEZtrend"));
        Dialogs::ShowModal(k);
    }
    lookAtModal(QStringLiteral("RequestedData"));
    RequestedData::Show(form.get());
    lookAtModal(QStringLiteral("Intermittent"));
    Intermittent::Show(form.get());
    {
        gWitsItem[1] = QStringLiteral("0108");
        gWitsItem[2] = QStringLiteral("0121");
        gWitsItem[3] = QStringLiteral("0801");
        gWitsTransport = Wits::TcpClient;
        WitsLevel0Settings w(form.get());
        w.Form_Load();
        lookAtModal(QStringLiteral("WitsLevel0"));
        Dialogs::ShowModal(w);
    }
    {
        // Sending, listening on a port of its own: the dialog says where.
        gWitsOutOn = gWitsOutTcpOn = true;
        gWitsOutListenHost = QStringLiteral("127.0.0.1");
        gWitsOutListenPort = 0;
        gWitsOutItems = QStringLiteral("1=0108;2=0121");
        WitsOut::Link link;
        link.apply();
        WitsOutSettings w(&link, form.get());
        w.Form_Load();
        // The address, port and counts are the machine's, not texts to translate.
        lookAtModal(QStringLiteral("WitsOutSettings"), {link.listenAddress()});
        Dialogs::ShowModal(w);
    }
    lookAtModal(QStringLiteral("CalibrateForm"));
    CalibrateForm::Show(form.get());

    // The board's windows.
    lookAtModal(QStringLiteral("Password"));
    Password::AskAccessWord(form.get());
    {
        TervoSettings t(form.get());
        lookAtModal(QStringLiteral("TervoSettings"));
        Dialogs::ShowModal(t);
    }
    {
        // The table's rows are put back afterwards: the windows below show the same entries.
        const bool oldLive = gLiveMode;
        const std::int16_t oldCount = gDisplayParameterCount;
        const auto oldEntries = gDisplayParameters;
        gLiveMode = true;
        gDisplayParameterCount = 2;
        for (int i = 1; i <= 2; ++i) {
            gDisplayParameters(i) = ParameterDefinition{};
            gDisplayParameters(i).name = getmsg(QStringLiteral("Parameter "), 98) + QString::number(i);
            gDisplayParameters(i).max = 100;
            gDisplayParameters(i).loweralarm = gDisplayParameters(i).upperalarm = QStringLiteral("None");
        }
        ParametersTable t(form.get());
        lookAtModal(QStringLiteral("ParametersTable"));
        Dialogs::ShowModal(t);
        {
            // With the WITS source, the leading column names each parameter's item.
            const QString oldProtocol = gProtocol;
            gProtocol = ProtocolName::WitsLevel0;
            ParametersTable w(form.get());
            lookAtModal(QStringLiteral("ParametersTable-WITS"));
            Dialogs::ShowModal(w);
            gProtocol = oldProtocol;
        }
        gDisplayParameters = oldEntries;
        gDisplayParameterCount = oldCount;
        gLiveMode = oldLive;
    }
    {
        TERVOHardware t(form->MSComm1, form.get());
        t.Form_Load();
        lookAtModal(QStringLiteral("TERVOHardware"));
        Dialogs::ShowModal(t);
    }
    {
        frmStatus s(form.get());
        s.centreAndShow();
        look(s, QStringLiteral("frmStatus"));
        // With the longest of the texts it shows while a board is read.
        s.setStatus(getmsg(QStringLiteral("Reading input data for channel : "), 27) + QStringLiteral("22"));
        look(s, QStringLiteral("frmStatus-reading"));
    }

    // The alarms window with three parameters in alarm, from the main window's alarm button.
    for (int i : {2, 5, 7})
        gAlarmOn[i] = true;
    lookAtModal(QStringLiteral("Alarms"));
    form->Command1_Click();
    gAlarmOn.ReDim(0, 64);

    // Formulas.
    {
        EqEditor e(form.get());
        // The formula language's own words stay as they are typed.
        const QStringList words = {QStringLiteral("Mod"), QStringLiteral("Ln"),  QStringLiteral("Log"), QStringLiteral("Sin"),
                                   QStringLiteral("Cos"), QStringLiteral("Tan"), QStringLiteral("Exp"), QStringLiteral("Pi"),
                                   QStringLiteral("Avg"), QStringLiteral("Max"), QStringLiteral("Min")};
        lookAtModal(QStringLiteral("EqEditor"), words);
        Dialogs::ShowModal(e);
        // Once more with a parameter just added, which it names; the tables as they were after.
        const std::int16_t formulas = gNumberOfFormulae, shown = gDisplayParameterCount;
        EqEditor added(form.get());
        dialogs->answerModal([&](QDialog &d) {
            added.Text1->setPlainText(QStringLiteral("2*pi"));
            added.Equals->click();
            look(d, QStringLiteral("EqEditor-added"), words + QStringList{QStringLiteral("2*pi")}); // the formula as typed
            d.reject();
            return int(QDialog::Rejected);
        });
        Dialogs::ShowModal(added);
        EXPECT_EQ(gNumberOfFormulae, formulas + 1);
        gNumberOfFormulae = formulas;
        gDisplayParameterCount = shown;
    }
    {
        ComputedParameters c(form.get());
        lookAtModal(QStringLiteral("ComputedParameters"));
        Dialogs::ShowModal(c);
    }

    // Data files.
    lookAtModal(QStringLiteral("frmIncParamInSum"));
    dbase::ChooseSummaryParameters();
    {
        dbase::frmIncParams p(form.get());
        p.chk(0)->setText(gParameters[1].name);
        lookAtModal(QStringLiteral("frmIncParams"));
        Dialogs::ShowModal(p);
    }
    {
        gNumberedRecordFile = QStringLiteral("/data/rig7/well 12 run 3 (2).mdb");
        gChosenRecordFile = QStringLiteral("/data/rig7/well 12 run 3.mdb");
        dbase::frmFileExist f(true, form.get());
        lookAtModal(QStringLiteral("frmFileExist"));
        Dialogs::ShowModal(f);
    }

    // The OPC client window on a simulated server with a group of items, and its dialogs.
    {
        OpcClient::Install(*form);
        QPointer<frmMainOPC> opc = frmMainOPC::Show(form.get());
        const QString prog = QStringLiteral("KORA.RigSimulator.1");
        opc->AddSelectedOPCServerMain(prog, QString());
        opc->AddOPCGroupMain(QStringLiteral("Pumps"), 500, 0, true);
        QTreeWidgetItem *group = opc->tvTreeView->topLevelItem(0)->child(0);
        opc->tvTreeView->setCurrentItem(group);
        opc->treeMouseUp(group, Qt::LeftButton);
        const QStringList ids = {QStringLiteral("Rig.Pumps.Pump1.Pressure"), QStringLiteral("Rig.Pumps.Pump1.Strokes"),
                                 QStringLiteral("Rig.Pumps.Running"), QStringLiteral("Rig.Mud.Temperatures")};
        for (const QString &id : ids)
            opc->AddOPCItemMain(id, 0, 1);
        opc->ShowGroupItems();
        opc->tvTreeView->expandAll();
        // Item IDs, Prog IDs, values and the server's own texts are data.
        QStringList data = ids;
        data << QStringLiteral("Pressure") << QStringLiteral("Strokes") << QStringLiteral("Drawworks") << QStringLiteral("Pump1")
             << QStringLiteral("Pump2") << QStringLiteral("Mud");
        data << prog << QStringLiteral("Pumps") << QStringLiteral("Prog ID")
             << QStringLiteral("KORA simulated OPC server") << QStringLiteral("Rig") << QStringLiteral("Well") << QStringLiteral("True")
             << QStringLiteral("False") << QStringLiteral("KORA.FlatSimulator.1") << QStringLiteral("KORA.PlainSimulator.1")
             << QStringLiteral("Temp*") << QStringLiteral("N*");
        look(*opc, QStringLiteral("OpcClient"), data);
        {
            // Every heading of the item list stands whole in the list as it opened.
            QHeaderView *h = opc->lvListView->header();
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(h->sectionViewportPosition(c) + h->fontMetrics().horizontalAdvance(opc->lvListView->headerItem()->text(c)) + 8,
                          opc->lvListView->viewport()->width())
                    << opc->lvListView->headerItem()->text(c).toStdString() << " in a window " << opc->width() << " wide";
        }
        const auto lookAt = [&](auto *d, const QString &name) {
            ASSERT_NE(d, nullptr) << name.toStdString();
            look(*d, name, data);
            delete d;
        };
        opc->mnuNewServer_Click();
        lookAt(opc->findChild<frmSelectOPCServer *>(), QStringLiteral("OpcSelectServer"));
        opc->mnuNewGroup_Click();
        if (auto *g = opc->findChild<frmAddGroup *>()) {
            // What an operator types: a name, the largest rate, a dead band with decimals.
            g->GroupName->setText(QStringLiteral("Pumps"));
            g->UpdateRate->setText(QStringLiteral("2147483647"));
            g->DeadBand->setText(QStringLiteral("12.5"));
        }
        lookAt(opc->findChild<frmAddGroup *>(), QStringLiteral("OpcAddGroup"));
        opc->mnuUpdateInterval_Click();
        lookAt(opc->findChild<frmItemUpdateInterval *>(), QStringLiteral("OpcUpdateInterval"));
        opc->mnuNewItem_Click();
        if (auto *add = opc->findChild<frmAddItem *>()) {
            add->tvBranchView->topLevelItem(0)->setExpanded(true);
            add->tvBranchView->expandAll();
            // The leaves of Rig > Pumps > Pump1.
            QTreeWidgetItem *rig = add->tvBranchView->topLevelItem(0)->child(0);
            if (rig && rig->childCount() > 1) {
                rig->child(1)->setExpanded(true);
                if (rig->child(1)->childCount() > 0)
                    add->tvBranchView_Click(rig->child(1)->child(0));
            }
        }
        lookAt(opc->findChild<frmAddItem *>(), QStringLiteral("OpcAddItem"));
        opc->mnuProperties_Click();
        lookAt(opc->findChild<frmOPCGroupProperties *>(), QStringLiteral("OpcGroupProperties"));
        opc->tvTreeView->setCurrentItem(opc->tvTreeView->topLevelItem(0));
        opc->treeMouseUp(opc->tvTreeView->topLevelItem(0), Qt::LeftButton);
        opc->mnuProperties_Click();
        lookAt(opc->findChild<frmOPCServerProperties *>(), QStringLiteral("OpcServerProperties"));
        opc->mnuAbout_Click();
        lookAt(opc->findChild<frmAbout *>(), QStringLiteral("OpcAbout"));
        delete opc.data();
        Opc::resetGlobals();
    }

    // The summary report editor and the live summary window over a recorded file, and the
    // printer choice.
    {
        QStringList comments;
        for (int k = 1; k <= 3; ++k)
            comments << getmsg(QStringLiteral("Comments"), 154) + QStringLiteral(" %1").arg(k);
        makeSummaryFile(comments);
        const QStringList fileNames = {QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Time")};
        lookAtModal(QStringLiteral("frmSummaryReport"), fileNames);
        frmSummaryReport::Show(form.get());
        frmRTSumRep::ShowLive();
        ASSERT_NE(frmRTSumRep::instance(), nullptr);
        look(*frmRTSumRep::instance(), QStringLiteral("frmRTSumRep"), fileNames);
        frmRTSumRep::instance()->close();

        struct Printers : PrinterChoice::Source {
            QStringList printerNames() const override { return {QStringLiteral("Office LaserJet"), QStringLiteral("Plotter")}; }
            QString defaultPrinter() const override { return QStringLiteral("Office LaserJet"); }
        } printers;
        PrinterChoice::setSource(&printers);
        dialogs->answerModal([this](QDialog &d) {
            // Qt's Russian keeps "OK" in Latin letters; the printers' names are theirs.
            look(d, QStringLiteral("frmPrinterSelect"),
                 {QStringLiteral("OK"), QStringLiteral("Office"), QStringLiteral("LaserJet"), QStringLiteral("Plotter")});
            auto &select = static_cast<frmPrinterSelect &>(d);
            dialogs->answerMsgBox(Dialogs::vbOK);
            select.List1->setCurrentRow(1);
            select.List1_Click();
            d.reject();
            return int(QDialog::Rejected);
        });
        PrinterChoice::Choose(form.get());
        PrinterChoice::setSource(nullptr);
        EXPECT_EQ(dialogs->messages().back(), russian() ? QStringLiteral("Plotter выбран") : QStringLiteral("Plotter has been selected"));

        // The print preview of graph 1 over the same file, with its Adjustments panel open.
        gPrintFormIndex = 1;
        gTextInserted = true;
        dialogs->answerModal([this](QDialog &d) {
            auto &preview = static_cast<frmPrintGraph &>(d);
            preview.Command3_Click();
            look(preview, QStringLiteral("frmPrintGraph"), {QStringLiteral("Time")});
            d.reject();
            return int(QDialog::Rejected);
        });
        frmPrintGraph::Show(form.get());
    }

    // The well profile report and the 3D view of a small survey, opened from the Tools menu.
    {
        ReportForm::InstallCommand(*form);
        frm3DWell::InstallCommand(*form);
        Frontend::ResizeResultArrays(20);
        gResultCount = 20;
        for (int i = 1; i <= 20; ++i) {
            gResDepth[i] = 150.0 * (i - 1);
            gResTVD[i] = 140.0 * (i - 1);
            gResNorth[i] = 35.0 * (i - 1);
            gResEast[i] = 20.0 * (i - 1);
            gResInc[i] = 0.02 * i;
            gResAzi[i] = 0.5;
            gResDogLeg[i] = 1.5;
        }
        gMaxTVD = 2660;
        form->menuEntry(QStringLiteral("mnuToolsWellProfileTable"))->trigger();
        ASSERT_NE(ReportForm::Instance(), nullptr);
        look(*ReportForm::Instance(), QStringLiteral("ReportForm"), {QStringLiteral("API")});
        ReportForm::Instance()->cmdPrintPreview_Click();
        look(*ReportForm::Instance(), QStringLiteral("ReportForm-preview"), {QStringLiteral("API")});
        ReportForm::Instance()->close();
        form->menuEntry(QStringLiteral("mnuTools3DWell"))->trigger();
        ASSERT_NE(frm3DWell::Instance(), nullptr);
        frm3DWell::Instance()->Text1[0]->setText(QStringLiteral("60"));
        frm3DWell::Instance()->Text1[1]->setText(QStringLiteral("30"));
        frm3DWell::Instance()->Timer1_Timer();
        look(*frm3DWell::Instance(), QStringLiteral("frm3DWell"));
        frm3DWell::Instance()->close();
    }

    // The About box, a child window of the main window.
    form->mnuHelpAbout_Click();
    ASSERT_NE(form->aboutBox(), nullptr);
    look(*form->aboutBox(), QStringLiteral("About"));
    form->aboutBox()->close();

    // The well survey: the editor, a child window, with a few stations, and the live survey
    // dialog on a data file's fields.
    {
        gStationCount = 3;
        Frontend::ResizeStationArrays(3);
        const double stations[3][3] = {{0, 0, 0}, {1250, 2.5, 45}, {2400, 12.75, 181.5}};
        for (int i = 1; i <= 3; ++i) {
            gStationDepth[i] = stations[i - 1][0];
            gStationInc[i] = stations[i - 1][1];
            gStationAzi[i] = stations[i - 1][2];
        }
        gGridStationCount = 3;
        gSurveyFileName = QStringLiteral("/data/rig7/well12.d15");
        auto *editor = new EditSur;
        form->mdiArea()->addSubWindow(editor);
        editor->show();
        look(*editor, QStringLiteral("EditSur"), {QStringLiteral("/data/rig7/well12.d15")});
        editor->close();
    }
    {
        auto con = std::make_shared<db::Connection>();
        con->open(config->path() + QStringLiteral("/survey.mdb"), db::OpenMode::Create);
        con->exec(QStringLiteral("CREATE TABLE logData (ID INTEGER PRIMARY KEY, Date TEXT, Time TEXT, Speed REAL, "
                                 "Depth REAL, Deviation REAL, Azimuth REAL, RPM REAL)"));
        auto table = std::make_unique<dbase::LogTable>();
        table->openQuery(con, QStringLiteral("SELECT * FROM logData"));
        dbase::State().m_MainRecSet = std::move(table);
        frmImportSurvey d(form.get(), {});
        d.show();
        // The data file's own field names.
        look(d, QStringLiteral("frmImportSurvey"),
             {QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Speed"),
              QStringLiteral("Depth"), QStringLiteral("Deviation"), QStringLiteral("Azimuth"), QStringLiteral("RPM")});
        d.close();
        dbase::State().m_MainRecSet.reset();
    }

    // External live data: the import dialog on a watched file, its graph window with three fields
    // and a few rows, and the field properties dialog.
    {
        const QString ext = config->path() + QStringLiteral("/external.mdb");
        {
            db::Connection c;
            c.open(ext, db::OpenMode::Create);
            c.exec(QStringLiteral("CREATE TABLE Readings (RDate DATE, RTime TIME, Depth DOUBLE, Load DOUBLE, Flow DOUBLE)"));
        }
        clsImprtLiveData &s = *form->oExtImportData;
        s.setDBaseName(ext);
        s.setTableName(QStringLiteral("Readings"));
        s.setDateField(QStringLiteral("RDate"));
        s.setTimeField(QStringLiteral("RTime"));
        const std::int32_t colours[] = {0xFF, 0x8000, 0xFF0000};
        int k = 0;
        for (const char *c : {"Depth", "Load", "Flow"}) {
            auto f = std::make_shared<clsField>();
            f->Name = f->DisplayName = QString::fromLatin1(c);
            f->Colour = colours[k++];
            s.m_Fields.append(f);
        }
        {
            frmImprtLiveData d(s, {}, form.get());
            d.Form_Load();
            lookAtModal(QStringLiteral("frmImprtLiveData"), {QStringLiteral("Readings"), QStringLiteral("RDate"),
                                                              QStringLiteral("RTime"), QStringLiteral("Depth"),
                                                              QStringLiteral("Load"), QStringLiteral("Flow"), ext});
            Dialogs::ShowModal(d);
        }
        {
            auto *w = new frmExtGraphForm(s);
            if (!MainWindowLink::ShowChildWindow(w))
                w->show();
            w->Form_Load();
            look(*w, QStringLiteral("frmExtGraphForm"), {QStringLiteral("Depth"), QStringLiteral("Load"), QStringLiteral("Flow")});
            w->Form_Unload();
            delete w;
        }
        {
            frmProperties p(form.get());
            p.SetData(s.m_Fields[0]);
            p.Form_Load();
            lookAtModal(QStringLiteral("frmProperties"), {QStringLiteral("Depth")});
            Dialogs::ShowModal(p);
        }
        s.m_Fields.clear();
        s.setDBaseName(QString());
    }

    // The small window shown while the hardware is probed.
    {
        frmAutoDetect w(form.get());
        w.show();
        look(w, QStringLiteral("frmAutoDetect"));
    }

    // The alarm log, a child window, with this acquisition's alarms: one acknowledged and over,
    // one still on.
    {
        const double at = vb::DateSerial(2024, 5, 6) + vb::TimeSerial(23, 50, 0), second = 1.0 / 86400;
        AlarmLog::Reading(1, AlarmLog::Side::High, 95, at);
        AlarmLog::Acknowledge(at + 30 * second);
        AlarmLog::Reading(1, AlarmLog::Side::None, 50, at + 120 * second);
        AlarmLog::Reading(2, AlarmLog::Side::Low, 3, at + 300 * second);
        frmAlarmLog::Show();
        ASSERT_NE(frmAlarmLog::instance(), nullptr);
        lookAtColours(*frmAlarmLog::instance(), QStringLiteral("frmAlarmLog"));
        frmAlarmLog::instance()->close();
        AlarmLog::Reset();
    }
    // A parameter's properties.
    {
        Properties p(form.get());
        p.ParameterIndex = 1;
        p.Form_Load();
        p.show();
        look(p, QStringLiteral("Properties"));
    }
    // The message broker's settings, the Modbus source's, the CSV conversion wizard and the export
    // of the data file.
    {
        Mqtt::frmBroker d(form.get());
        d.resize(d.sizeHint());
        d.show();
        lookAtColours(d, QStringLiteral("frmBroker"));
    }
    {
        ModbusSettings d(form.get());
        d.Form_Load();
        d.show();
        lookAtColours(d, QStringLiteral("ModbusSettings"));
    }
    {
        ConvertDataFiles w(form.get());
        w.show();
        lookAtColours(w, QStringLiteral("ConvertDataFiles"));
    }
    {
        gExportMode = DataExport::kModeMdbToCsv;
        frmExport w(form.get());
        w.show();
        lookAtColours(w, QStringLiteral("frmExport"));
    }

    // Qt's own boxes, with the program's texts.
    lookAtQtDialog(QStringLiteral("QuestionBox"), [] {
        Dialogs::MsgBox(getmsg(QStringLiteral("Are you sure you want to exit KORA?"), 403), Dialogs::vbYesNo | Dialogs::vbQuestion,
                        QStringLiteral("KORA"));
    });
    lookAtQtDialog(QStringLiteral("ErrorBox"), [this] {
        // As User Options refuses a graph height, naming its row as the dialog does.
        const QString row = frmUserOptions(form.get()).Label1[2]->text();
        Dialogs::MsgBox(getmsg(QStringLiteral("Unacceptable values"), 561) + QLatin1Char('\n') +
                            getmsg(QStringLiteral("%1: \"%2\" is not acceptable; %3"), 23416)
                                .arg(row, QStringLiteral("5000"),
                                     getmsg(QStringLiteral("it must be %1 or a whole multiple of it (%2 x %3 x 2)."), 23418)
                                         .arg(QStringLiteral("3600"), QStringLiteral("120"), QStringLiteral("15"))),
                        Dialogs::vbRetryCancel | Dialogs::vbCritical, QStringLiteral("KORA"));
    });
    lookAtQtDialog(QStringLiteral("InputBox"), [] {
        Dialogs::InputBox(getmsg(QStringLiteral("Please speicfy the demiliter character by typing it"), 209),
                          getmsg(QStringLiteral("Serial Port Protocol"), 210));
    });
    lookAtQtDialog(QStringLiteral("FileDialog"), [this] {
        Dialogs::GetOpenFileName({QString(), config->path(), QString(),
                                  getmsg(QStringLiteral("Gaphics files (*.bmp;*.jpg;*.gif;*.wmf)|*.bmp;*.jpg;*.gif;*.wmf"), 395)});
    });
    EXPECT_TRUE(dialogs->allAnswered());
}

// The same windows under the dark scheme, chosen as the user chooses it, from the View menu.
class DarkWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        if (HasFatalFailure())
            return;
        form->menuEntry(QStringLiteral("mnuViewDarkScheme"))->trigger();
        ASSERT_TRUE(ColourScheme::Dark());
    }
    void TearDown() override
    {
        WindowsTest::TearDown();
        ColourScheme::Apply(false);
    }
};

} // namespace

TEST_P(WindowsTest, EveryWindowShowsItsTextsWholeAndInItsLanguage) { walkEveryWindow(); }

// Every text and picture of every window stands at least 4.5:1 from what is behind it, as drawn,
// and a disabled control looks fainter than it does enabled, under the dark scheme too; the
// pictures are kept in windows/<family>/dark/<language>.
TEST_P(DarkWindowsTest, EveryWindowReadsInTheDarkScheme) { walkEveryWindow(); }

INSTANTIATE_TEST_SUITE_P(Languages, DarkWindowsTest, ::testing::Values("English", "Russian"));

// The texts a graph window paints stand whole in their pictures: the time caption beside the
// scale header, and the time labels and dates down the time column, the one on the page's
// bottom edge included; in a window of one curve and in one of three, each maximised by a
// double click on its title bar and restored.
TEST_P(WindowsTest, GraphTextsStandWholeInTheirPictures)
{
    GraphFormNew::InstallHooks();
    gLiveMode = true;
    const std::int32_t colors[] = {0xFF, 0x8000, 0xFF0000, 0x800080};
    for (int i = 1; i <= 4; ++i) {
        gDisplayParameters[i].FormIndex = std::int16_t(i == 1 ? 1 : 2);
        gDisplayParameters[i].color = colors[i - 1];
    }
    General::GroupGraphParameters(4);
    General::RebuildGraphForms();
    ASSERT_EQ(gNumberOfCurves[1], 1);
    ASSERT_EQ(gNumberOfCurves[2], 3);
    drawReadings({1, 2});

    const auto inked = [](QRgb pixel) { return (pixel & 0xFFFFFF) != 0xFFFFFF; };
    for (int slot : {1, 2}) {
        GraphFormNew *w = gGraphForms[slot];
        for (bool maximised : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1 curves%2").arg(gNumberOfCurves[slot]).arg(maximised ? ", maximised" : "").toStdString());
            if (maximised) {
                const QPoint titleBar(w->width() / 2, 10);
                QTest::mouseMove(w, titleBar);
                QTest::mouseClick(w, Qt::LeftButton, {}, titleBar);
                ASSERT_TRUE(Wait::Until([&] { return form->mdiArea()->activeSubWindow() == w; }, 2000));
                QTest::mouseDClick(w, Qt::LeftButton, {}, titleBar);
                ASSERT_TRUE(Wait::Until([&] { return w->isMaximized(); }, 2000));
            } else {
                w->showNormal();
            }
            ASSERT_TRUE(WaitLaidOut(*form));
            look(*w, QStringLiteral("GraphFormNew-%1%2").arg(gNumberOfCurves[slot]).arg(maximised ? QStringLiteral("-maximised") : QString()));

            // Left of the scale: the caption's two lines, nothing on the header's top row or left
            // column.
            const QImage header = w->Picture1->canvas().image();
            const int left = Twips::ToPx(int(w->page().PlotLeft)) - 2, bottom = Twips::ToPx(int(w->page().HeaderBottom)) - 2;
            int lines = 0;
            bool was = false;
            for (int y = 0; y < bottom; ++y) {
                bool any = false;
                for (int x = 0; x < left && !any; ++x)
                    any = inked(header.pixel(x, y));
                lines += any && !was;
                was = any;
            }
            EXPECT_EQ(lines, 2) << "the time caption's lines";
            for (int x = 0; x < left; ++x)
                ASSERT_FALSE(inked(header.pixel(x, 0))) << "the time caption is cut at the top, x " << x;
            for (int y = 0; y < bottom; ++y)
                ASSERT_FALSE(inked(header.pixel(0, y))) << "the time caption is cut at the left, y " << y;
            // Left of the ticks: nothing on the time column's top or bottom row.
            const QImage column = w->Picture3->canvas().image();
            for (int x = 0; x < column.width() - Twips::ToPx(100) - 1; ++x)
                for (int y : {0, column.height() - 1})
                    ASSERT_FALSE(inked(column.pixel(x, y))) << "a time label is cut at row " << y << ", x " << x;
        }
    }
}

// The summary report editor, opened from View › Summary Report over a file recorded in English,
// heads its columns and names its dates' months in the user's language, and shows its comment
// column's heading and every comment whole, one added with Add Row too.
TEST_P(WindowsTest, SummaryEditorShowsItsCommentsWhole)
{
    SummaryWindows::Install(*form);
    const QStringList comments = {QStringLiteral("Pump 2 pressure high, mud losses checked"), QStringLiteral("Насос 2: давление выше нормы"),
                                  QStringLiteral("Trip out")};
    makeSummaryFile(comments);
    {
        // The comment column as a run in English names it.
        db::Connection con;
        con.open(gDataFileName, db::OpenMode::ReadWrite);
        const QString named = con.columnNames(QStringLiteral("SummaryReport")).constLast();
        if (named != QLatin1String("Comments"))
            con.exec(QStringLiteral("ALTER TABLE SummaryReport RENAME COLUMN ") + db::quoteIdentifier(named) + QStringLiteral(" TO \"Comments\""));
    }
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::Ready)); // a file named, not acquiring
    const QString added = QStringLiteral("Наращивание 2");
    const QString may = russian() ? QStringLiteral("май") : QStringLiteral("May");
    bool seen = false;
    dialogs->answerModal([&](QDialog &d) -> int {
        seen = true;
        EXPECT_TRUE(WaitLaidOut(d));
        auto &editor = static_cast<frmSummaryReport &>(d);
        QTableView *grid = editor.summaryGrid;
        const int comment = grid->model()->columnCount() - 1;
        const QString heading = grid->model()->headerData(comment, Qt::Horizontal).toString();
        EXPECT_EQ(heading, russian() ? QStringLiteral("Комментарии") : QStringLiteral("Comments"));
        for (QTableView *g : {editor.summaryGrid, editor.logDataGrid}) {
            const int date = g == grid ? 0 : 1;
            EXPECT_EQ(g->model()->headerData(date, Qt::Horizontal).toString(), russian() ? QStringLiteral("Дата") : QStringLiteral("Date"));
            EXPECT_EQ(g->model()->headerData(date + 1, Qt::Horizontal).toString(), russian() ? QStringLiteral("Время") : QStringLiteral("Time"));
            EXPECT_EQ(g->model()->index(0, date).data().toString(), QStringLiteral("06-%1-2024").arg(may));
        }
        for (const QLineEdit *box : {editor.txtBeginTime, editor.txtEndTime})
            EXPECT_TRUE(box->text().startsWith(QStringLiteral("06-%1-2024 23:").arg(may))) << box->text().toStdString();
        // A cell's text stands inside a small margin on each side.
        const int width = grid->columnWidth(comment);
        EXPECT_LE(grid->horizontalHeader()->fontMetrics().horizontalAdvance(heading) + 8, width) << heading.toStdString();
        EXPECT_EQ(grid->model()->rowCount(), comments.size());
        for (int row = 0; row < std::min(int(comments.size()), grid->model()->rowCount()); ++row) {
            const QString text = grid->model()->index(row, comment).data().toString();
            EXPECT_EQ(text, comments[row]);
            EXPECT_LE(grid->fontMetrics().horizontalAdvance(text) + 6, width) << text.toStdString();
        }
        // A comment added at a reading the user picks.
        QTableView *log = editor.logDataGrid;
        QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->visualRect(log->model()->index(20, 1)).center());
        dialogs->answerInput(added);
        QTest::mouseClick(editor.cmdAddRow, Qt::LeftButton);
        EXPECT_TRUE(WaitLaidOut(d));
        int row = -1;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, comment).data().toString() == added)
                row = r;
        EXPECT_GE(row, 0) << "the comment added";
        if (row >= 0) {
            const QModelIndex cell = grid->model()->index(row, comment);
            // The grid draws a cell's text left of its grid line.
            EXPECT_LE(grid->sizeHintForIndex(cell).width() + 1, grid->columnWidth(comment));
        }
        look(d, QStringLiteral("frmSummaryReport-comments"), {QStringLiteral("ID")});
        d.reject();
        return int(QDialog::Rejected);
    });
    ClickMenuEntry(form->menuBar(), form->menu(QStringLiteral("mnuView")), form->menuEntry(QStringLiteral("mnuViewSummaryReport")));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(dialogs->allAnswered());
}

// Go to a time with a start box that holds no time stops on the conversion's error, told in the
// user's language (the error's number stays).
TEST_P(WindowsTest, SummaryGoToTellsAConversionErrorInTheLanguage)
{
    SummaryWindows::Install(*form);
    makeSummaryFile({QStringLiteral("Trip out")});
    form->ChangeCurrentStatus(MainWindowState::Text(MainWindowState::Ready));
    bool seen = false;
    dialogs->answerModal([&](QDialog &d) -> int {
        seen = true;
        EXPECT_TRUE(WaitLaidOut(d));
        auto &editor = static_cast<frmSummaryReport &>(d);
        editor.txtBeginTime->selectAll();
        QTest::keyClicks(editor.txtBeginTime, QStringLiteral("yesterday"));
        editor.Text1->selectAll();
        QTest::keyClicks(editor.Text1, QStringLiteral("06-May-2024 23:30:00"));
        dialogs->answerMsgBox(Dialogs::vbCancel);
        QTest::mouseClick(editor.cmdGo, Qt::LeftButton);
        EXPECT_TRUE(dialogs->allAnswered());
        d.reject();
        return int(QDialog::Rejected);
    });
    ClickMenuEntry(form->menuBar(), form->menu(QStringLiteral("mnuView")), form->menuEntry(QStringLiteral("mnuViewSummaryReport")));
    EXPECT_TRUE(seen);
    ASSERT_FALSE(dialogs->messages().isEmpty());
    EXPECT_EQ(dialogs->messages().back(), russian() ? QStringLiteral("Несоответствие типа") : QStringLiteral("Type mismatch"));
}

// Edit Parameters with eight parameters and two additional ones opens inside the 1280 x 800
// screen with every column in sight, no sideways scrolling.
TEST_P(WindowsTest, EditParametersShowsEveryColumnWithoutScrolling)
{
    ASSERT_EQ(form->screen()->size(), QSize(1280, 800));
    gLiveMode = true;
    bool seen = false;
    dialogs->answerModal([&](QDialog &d) {
        seen = true;
        EXPECT_TRUE(WaitLaidOut(d));
        auto &t = static_cast<ParametersTable &>(d);
        EXPECT_TRUE(d.screen()->availableGeometry().contains(d.frameGeometry()))
            << d.frameGeometry().width() << "x" << d.frameGeometry().height();
        EXPECT_EQ(t.Grid1->horizontalScrollBar()->maximum(), 0) << "columns " << t.Grid1->columnCount() << ", grid " << t.Grid1->width();
        look(d, QStringLiteral("ParametersTable-8"));
        d.reject();
        return int(QDialog::Rejected);
    });
    {
        ParametersTable t(form.get());
        Dialogs::ShowModal(t);
    }
    EXPECT_TRUE(seen);
    gLiveMode = false;
}

// Connect builds one graph window per group: each lies in the work area where none hides
// another.
TEST_P(WindowsTest, GraphWindowsOnConnectLieSideBySide)
{
    ASSERT_TRUE(WaitLaidOut(*form));
    GraphFormNew::InstallHooks();
    gLiveMode = true;
    for (int i = 1; i <= 3; ++i)
        gDisplayParameters[i].FormIndex = std::int16_t(i);
    General::GroupGraphParameters(3);
    General::RebuildGraphForms();
    ASSERT_TRUE(WaitLaidOut(*form));
    const QRect area = form->mdiArea()->viewport()->rect();
    QList<QRect> placed;
    for (int slot = 1; slot <= 3; ++slot) {
        ASSERT_FALSE(gGraphForms[slot].isNull()) << slot;
        const QRect r = gGraphForms[slot]->geometry();
        EXPECT_TRUE(area.contains(r)) << slot << ": " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        for (const QRect &o : placed)
            EXPECT_LT(o.intersected(r).width() * o.intersected(r).height(), r.width() * r.height() / 20) << slot;
        placed << r;
    }
    drawReadings({1, 2, 3});
    for (int slot = 1; slot <= 3; ++slot)
        look(*gGraphForms[slot], QStringLiteral("GraphFormNew-connect-%1").arg(slot));
    General::GroupGraphParameters(0);
    General::RebuildGraphForms();
    gLiveMode = false;
}

// The 3D view opens from the Tools menu inside the work area with a drawing as high as the area
// leaves it, grows with its window, and is listed in the Window menu, which brings it forward.
TEST_P(WindowsTest, The3DViewOpensInsideTheWorkAreaAndIsListed)
{
    frm3DWell::InstallCommand(*form);
    Frontend::ResizeResultArrays(20);
    gResultCount = 20;
    for (int i = 1; i <= 20; ++i) {
        gResDepth[i] = 150.0 * (i - 1);
        gResTVD[i] = 140.0 * (i - 1);
        gResNorth[i] = 35.0 * (i - 1);
        gResEast[i] = 20.0 * (i - 1);
    }
    gMaxTVD = 2660;
    ASSERT_TRUE(WaitLaidOut(*form));
    ClickMenuEntry(form->menuBar(), form->menu(QStringLiteral("mnuTools")), form->menuEntry(QStringLiteral("mnuTools3DWell")));
    QPointer<frm3DWell> w = frm3DWell::Instance();
    ASSERT_FALSE(w.isNull());
    ASSERT_TRUE(WaitLaidOut(*form));
    const QRect area = form->mdiArea()->viewport()->rect();
    EXPECT_TRUE(area.contains(w->geometry())) << w->geometry().width() << "x" << w->geometry().height() << " in " << area.height();
    const int side = w->Picture1->height();
    EXPECT_EQ(w->Picture1->width(), side);
    EXPECT_GE(side, area.height() - 120) << "the drawing as high as the work area leaves it";
    look(*w, QStringLiteral("frm3DWell-opened"));
    // A smaller window keeps a square drawing beside the controls.
    w->resize(w->width() - 60, w->height() - 60);
    ASSERT_TRUE(WaitLaidOut(*form));
    EXPECT_EQ(w->Picture1->width(), w->Picture1->height());
    EXPECT_LT(w->Picture1->height(), side);

    // Listed under Window; another child window in front, the entry brings it back.
    QAction *entry = nullptr;
    for (QAction *a : form->menu(QStringLiteral("mnuWindow"))->actions())
        if (a->isVisible() && a->text() == w->windowTitle())
            entry = a;
    ASSERT_NE(entry, nullptr) << "no Window entry named " << w->windowTitle().toStdString();
    form->mnuHelpAbout_Click();
    ASSERT_NE(form->aboutBox(), nullptr);
    ASSERT_TRUE(Wait::Until([&] { return form->mdiArea()->activeSubWindow() != w; }, 2000));
    ClickMenuEntry(form->menuBar(), form->menu(QStringLiteral("mnuWindow")), entry);
    EXPECT_TRUE(Wait::Until([&] { return form->mdiArea()->activeSubWindow() == w; }, 2000));
    form->aboutBox()->close();
    w->close();
    EXPECT_TRUE(Wait::Until([&] { return !entry || !form->menu(QStringLiteral("mnuWindow"))->actions().contains(entry); }, 2000))
        << "the entry stays after the window closed";
}

// The red alarm button, shown as a reading puts parameters in alarm, keeps room between its
// text and both its edges; a click on it lists the parameters.
TEST_P(WindowsTest, AlarmButtonTextKeepsClearOfItsEdges)
{
    for (int i : {2, 5})
        gAlarmOn[i] = true;
    form->Command1->show();
    ASSERT_TRUE(WaitLaidOut(*form));
    look(*form, QStringLiteral("MainForm-alarm"));
    QPushButton *button = form->Command1;
    EXPECT_EQ(button->text(), russian() ? QStringLiteral("Сработали сигналы") : QStringLiteral("Alarms Triggered"));
    // The text is white on red: its leftmost and rightmost white pixels.
    const QImage face = button->grab().toImage();
    int first = face.width(), last = -1;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const QColor c = face.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    ASSERT_LE(first, last) << "no text on the button";
    const int room = button->fontMetrics().averageCharWidth();
    EXPECT_GE(first, room) << "left edge of " << face.width();
    EXPECT_GE(face.width() - 1 - last, room) << "right edge of " << face.width();

    bool listed = false;
    dialogs->answerModal([&](QDialog &d) {
        listed = d.isVisible();
        d.reject();
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(listed);
    gAlarmOn.ReDim(0, 64);
}

// The alarm log, opened from the View menu with a morning's alarms in it, shows every column
// whole at its first size, the acknowledgement last, inside the main window's work area.
TEST_P(WindowsTest, AlarmLogShowsEveryColumnWholeAtItsFirstSize)
{
    ASSERT_EQ(form->screen()->size(), QSize(1280, 800));
    ASSERT_TRUE(WaitLaidOut(*form));
    SummaryWindows::Install(*form);
    const double day = vb::DateSerial(2024, 9, 28);
    gDisplayParameters[1].name = russian() ? QStringLiteral("Давление на стояке") : QStringLiteral("Standpipe pressure");
    gDisplayParameters[1].units = QStringLiteral("psi");
    gDisplayParameters[1].upperalarm = QStringLiteral("3000");
    gDisplayParameters[2].loweralarm = QStringLiteral("20.5");
    AlarmLog::Reading(1, AlarmLog::Side::High, 3480.5f, day + vb::TimeSerial(9, 12, 5));
    AlarmLog::Acknowledge(day + vb::TimeSerial(9, 12, 30));
    AlarmLog::Reading(1, AlarmLog::Side::None, 2900, day + vb::TimeSerial(9, 14, 0));
    AlarmLog::Reading(2, AlarmLog::Side::Low, 18.25f, day + vb::TimeSerial(9, 40, 0));
    AlarmLog::LinkState(QStringLiteral("WITS 10.0.0.7:7001"), true, day + vb::TimeSerial(9, 55, 12));
    ClickMenuEntry(form->menuBar(), form->menu(QStringLiteral("mnuView")), form->menuEntry(QStringLiteral("mnuViewAlarmLog")));
    frmAlarmLog *w = frmAlarmLog::instance();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitLaidOut(*form));
    QTableView *grid = w->grdAlarms;
    ASSERT_EQ(w->model()->rowCount(), 3);
    EXPECT_TRUE(form->mdiArea()->viewport()->rect().contains(w->geometry()))
        << w->geometry().x() << "," << w->geometry().y() << " " << w->width() << "x" << w->height();
    const int room = grid->viewport()->width();
    for (int c = 0; c < w->model()->columnCount(); ++c) {
        SCOPED_TRACE(w->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
        EXPECT_LE(grid->columnViewportPosition(c) + grid->columnWidth(c), room) << "off the right edge";
        // Whole: as wide as its widest text and its title.
        for (int r = 0; r < w->model()->rowCount(); ++r)
            EXPECT_LE(grid->fontMetrics().horizontalAdvance(w->model()->data(w->model()->index(r, c), Qt::DisplayRole).toString()),
                      grid->columnWidth(c));
        EXPECT_LE(grid->horizontalHeader()->sectionSizeHint(c), grid->columnWidth(c));
    }
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    look(*form, QStringLiteral("MainForm-AlarmLog"), {QStringLiteral("psi"), QStringLiteral("WITS 10.0.0.7:7001")});
    w->close();
    AlarmLog::Reset();
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowsTest, ::testing::Values("English", "Russian"));

// A settings store written by a run in English: a parameter and an additional parameter still at
// their default names and units, and a name the user typed.
class StoredDefaultsTest : public LanguageWindowTest<KoraTest> {
protected:
    void beforeLoad() override
    {
        const auto put = [](const char *section, const char *key, const char *value) {
            SettingsStore::SaveSetting(kSettingsApp, QString::fromLatin1(section), QString::fromLatin1(key), QString::fromLatin1(value));
        };
        put("Parameter1", "name", "Mud flow");
        put("Parameter1", "units", "l/min");
        put("Parameter2", "name", "Parameter 2");
        put("Parameter2", "units", "Units");
        put("Formulae", "NumberOfFormulae", "1");
        put("Formula1", "Formula", "2*pi");
        put("Formula1", "name", "Additional Parameter 1");
        put("Formula1", "units", "Units");
        put("Formula1", "FormIndex", "1");
    }
};

// Read at start-up in Russian, the defaults are the language's and what the user typed stays;
// Edit Parameters shows them so.
TEST_P(StoredDefaultsTest, ReadInTheUsersLanguage)
{
    const bool russian = language() == QLatin1String("Russian");
    EXPECT_EQ(gParameters[1].name, QStringLiteral("Mud flow"));
    EXPECT_EQ(gParameters[1].units, QStringLiteral("l/min"));
    EXPECT_EQ(gParameters[2].name, russian ? QStringLiteral("Параметр 2") : QStringLiteral("Parameter 2"));
    EXPECT_EQ(gParameters[3].name, russian ? QStringLiteral("Параметр 3") : QStringLiteral("Parameter 3")); // never stored
    EXPECT_EQ(gParameters[2].units, russian ? QStringLiteral("Единицы") : QStringLiteral("Units"));
    ASSERT_EQ(gNumberOfFormulae, 1);
    EXPECT_EQ(gFormulaParameters[1].name, russian ? QStringLiteral("Дополнительный параметр 1") : QStringLiteral("Additional Parameter 1"));
    EXPECT_EQ(gFormulaParameters[1].units, russian ? QStringLiteral("Единицы") : QStringLiteral("Units"));

    form->show();
    gLiveMode = true;
    gDisplayParameterCount = 3;
    gDisplayParameters[1] = gParameters[2];
    gDisplayParameters[2] = gParameters[3];
    gDisplayParameters[3] = gFormulaParameters[1];
    bool seen = false;
    dialogs->answerModal([&](QDialog &d) {
        seen = true;
        EXPECT_TRUE(WaitLaidOut(d));
        d.activateWindow();
        const QStringList clipped = windowwalk::Clipped(&d);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
        if (russian) {
            const QStringList english = windowwalk::English(windowwalk::VisibleTexts(&d), {QStringLiteral("KORA")});
            EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();
        }
        d.reject();
        return int(QDialog::Rejected);
    });
    {
        ParametersTable t(form.get());
        Dialogs::ShowModal(t);
    }
    EXPECT_TRUE(seen);
    gLiveMode = false;
}

INSTANTIATE_TEST_SUITE_P(Languages, StoredDefaultsTest, ::testing::Values("English", "Russian"));

class LayoutTest : public KoraTest, public ::testing::WithParamInterface<QSize> {};

namespace {
QScreen *screenOfSize(const QSize &size)
{
    for (QScreen *s : QGuiApplication::screens())
        if (s->size() == size)
            return s;
    return nullptr;
}
} // namespace

TEST_P(LayoutTest, NothingClippedOrOverlapping)
{
    General::resetGlobals();
    SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                               QStringLiteral("BRIXA version 5"));
    const QSize size = GetParam();
    QScreen *screen = screenOfSize(size);
    ASSERT_NE(screen, nullptr) << "the test's screens are set in screens.json";
    {
        MainForm form;
        form.setScreen(screen);
        ASSERT_TRUE(form.MDIForm_Load());
        form.show();
        ASSERT_TRUE(Wait::Until([&] { return form.isVisible(); }, 2000));
        QCoreApplication::processEvents();
        // The first start fills the screen's free area.
        EXPECT_TRUE(form.isMaximized());
        EXPECT_TRUE(screen->availableGeometry().contains(form.frameGeometry()));
        EXPECT_GE(form.frameGeometry().width(), screen->availableGeometry().width() - 4);
        form.Command1->show(); // the alarm button too, as acquisition shows it
        form.button(QStringLiteral("Pause"))->setVisible(true);
        form.button(QStringLiteral("Stop"))->setVisible(true);
        form.button(QStringLiteral("RecordToDB"))->setVisible(true);
        form.button(QStringLiteral("Alarms"))->setVisible(true);
        form.button(QStringLiteral("ScrollBar"))->setVisible(true);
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
        QDir().mkpath(picturesFolder());
        form.grab().save(picturesFolder() + QStringLiteral("/mainform-%1x%2.png").arg(size.width()).arg(size.height()));
        dialogs->answerMsgBox(Dialogs::vbYes);
        form.close();
    }
    delete gTranslation;
    General::resetGlobals();
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutTest, ::testing::Values(QSize(1280, 800), QSize(1920, 1080)));

// The main window fills the screen's free area the first time and opens at its last size after.
class MainWindowPlaceTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        General::resetGlobals();
        LocalSettings::resetGlobals();
    }
    void TearDown() override
    {
        delete gTranslation;
        General::resetGlobals();
        LocalSettings::resetGlobals();
        KoraTest::TearDown();
    }
    std::unique_ptr<MainForm> start()
    {
        auto form = std::make_unique<MainForm>();
        EXPECT_TRUE(form->MDIForm_Load());
        form->show();
        EXPECT_TRUE(Wait::Until([&] { return form->isVisible(); }, 2000));
        QCoreApplication::processEvents();
        return form;
    }
    // Ends the program as the user does, answering Yes to the exit question.
    void end(std::unique_ptr<MainForm> form)
    {
        dialogs->answerMsgBox(Dialogs::vbYes);
        form->close();
        form.reset();
    }
};

TEST_F(MainWindowPlaceTest, FillsTheScreenFirstAndKeepsTheLastSize)
{
    auto form = start();
    const QRect free = form->screen()->availableGeometry();
    EXPECT_TRUE(form->isMaximized());
    EXPECT_TRUE(free.contains(form->frameGeometry())) << form->frameGeometry().width() << "x" << form->frameGeometry().height();
    EXPECT_GE(form->frameGeometry().height(), free.height() - 2);
    EXPECT_GE(form->frameGeometry().width(), free.width() - 2);

    // A smaller window is opened at that size next time.
    form->showNormal();
    form->setGeometry(100, 80, 900, 600);
    QCoreApplication::processEvents();
    end(std::move(form));
    form = start();
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(form->size(), QSize(900, 600));
    EXPECT_TRUE(free.contains(form->frameGeometry()));

    // Closed maximised, it opens maximised.
    form->showMaximized();
    QCoreApplication::processEvents();
    end(std::move(form));
    form = start();
    EXPECT_TRUE(form->isMaximized());
    end(std::move(form));
}
