#include "mainform.h"
#include "statuspanels.h"
#include "datafolder.h"
#include "readinghost.h"

#include "imagelist.h"

#include "acquisition/alarmlog.h"
#include "acquisition/opclink.h"
#include "acquisition/rawfeed.h"
#include "acquisition/readingstate.h"
#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "datafile/recordinghold.h"
#include "datafile/viewsummary.h"
#include "settings/importlivedata.h"
#include "platform/clock.h"
#include "platform/colourscheme.h"
#include "platform/dialogs.h"
#include "platform/ending.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/localsettings.h"
#include "platform/menukeys.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/formtranslation.h"
#include "platform/twips.h"
#include "platform/windowplace.h"
#include "drivers/cadc12ncom.h"
#include "drivers/datalink.h"
#include "drivers/frmstatus.h"
#include "drivers/hardwaresettings.h"
#include "drivers/tervosettings.h"
#include "platform/mscomm.h"
#include "platform/tdatacom.h"
#include "settings/general.h"
#include "settings/graphslots.h"
#include "settings/mainwindowlink.h"
#include "settings/useroptions.h"
#include "settings/password.h"
#include "settings/translation.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cstdio>
#include <unistd.h>
#include <utility>

MainForm *gMainForm = nullptr;
QString gCurrentStatus;
bool gClosing = false;
bool gUseDataCom = false;
vb::VbArray<std::int16_t> gParamChannel(0, 64);

namespace MainWindowState {
QString Text(const State &s) { return getmsg(QString::fromLatin1(s.english), s.number); }
bool Is(const State &s) { return gCurrentStatus == Text(s); }
} // namespace MainWindowState

namespace {

// Without a translation database every text stays English; the user learns why once, in English,
// and where the program looked. Also on the error stream, for whoever started it.
void sayTranslationsMissing()
{
    const QString text = getmsg(QStringLiteral("No translation database was found, so KORA is shown in English instead of %1.\n"
                                                "It looked for \"%2\" and \"%3\" in:\n%4"),
                                24800)
                             .arg(gCurrentLanguage, kMessageDatabase, kFormDatabase, ProgramDataFolders().join(QLatin1Char('\n')));
    std::fprintf(stderr, "kora: %s\n", qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    std::fflush(stderr);
    Dialogs::MsgBox(text, Dialogs::vbExclamation, QStringLiteral("KORA"));
}

struct MenuDef {
    const char *name;
    const char *caption; // nullptr for a separator
    bool off = false;
    bool hidden = false;
    bool checkable = false;
};

struct TopMenu {
    const char *name;
    const char *caption;
    std::vector<MenuDef> entries;
};

// Captions as designed; the form translation replaces them per language.
const std::vector<TopMenu> &menuDefs()
{
    static const std::vector<TopMenu> defs = {
        {"mnuFile", "&File      ",
         {{"mnuFileRecord", "&Record Data To..."},
          {"mnuFilePlayback", "&PlayBack File"},
          {"mnuFileSep1", nullptr},
          {"mnuFileImportCSV", "&Import CSV File(s)"},
          {"mnuFileExportSummary", "&Export Summary Report to CSV"},
          {"mnuFileExportMDBtoCSV", "Export MDB to &CSV"},
          {"mnuFileExportMDBtoXML", "Export MDB to X&ML"},
          {"mnuFileExportMDBtoLAS", "Export MDB to &LAS"},
          {"mnuFileSep2", nullptr},
          {"mnuFileExit", "E&xit"}}},
        {"mnuView", "&View      ",
         {{"mnuViewToolBar", "&Tool Bar", false, false, true},
          {"mnuViewStatusBar", "&Status Bar", false, false, true},
          {"mnuViewCompany", "&Company Logo", false, false, true},
          {"mnuViewDarkScheme", "&Dark Scheme", false, false, true},
          {"mnuViewSep0", nullptr},
          {"mnuViewSummaryReport", "Summary &Report"},
          {"mnuViewAlarmLog", "Alarm &Log"}}},
        {"mnuAcquire", "&Data Acquisition      ",
         {{"mnuAcquireConnect", "&Connect to Hardware"},
          {"mnuAcquireStart", "&Start", true},
          {"mnuAcquireStop", "Sto&p", true}}},
        {"mnuEdit", "&Edit Settings      ",
         {{"mnuEditAutoDetect", "&Auto Detect Hardware", true, true},
          {"mnuEditSep0", nullptr, false, true},
          {"mnuEditSerialPort", "&Serial Port"},
          {"mnuEditOPCServer", "&OPC Server"},
          {"mnuEditWitsOut", "&WITS Level 0 out"},
          {"mnuEditSep1", nullptr},
          {"mnuEditTable", "Parameters &Table"},
          {"mnuEditSep2", nullptr},
          {"mnuEditSaveTemplate", "Sa&ve Settings Template"},
          {"mnuEditLoadTemplate", "&Load Settings Template"},
          {"mnuEditDeleteTemplate", "&Delete Settings Template"},
          {"mnuEditClear", "&Clear Program Settings"},
          {"mnuEditSep3", nullptr},
          {"mnuEditUserOptions", "&User Options"},
          {"mnuEditLanguage", "La&nguage"}}},
        {"mnuTools", "&Tools      ",
         {{"mnuToolsDefine", "&Define Additional Parameter"},
          {"mnuToolsRemove", "&Remove an Additional Parameter"},
          {"mnuToolsInclude", "&Include Additional Parameters in Graphs"},
          {"mnuImprtLiveData", "I&mport Live Data"},
          {"mnuToolsSep1", nullptr},
          {"mnuToolsCalibrate", "&Calibrate Parameter"},
          {"mnuToolsReset", "Reset &Value of Parameter"},
          {"mnuToolsSep2", nullptr, false, true},
          {"mnuToolsTervoHardware", "TERVO's &hardware settings table", false, true},
          {"mnuToolsSep3", nullptr},
          {"mnuToolsLiveSurvey", "&Live Survey", true},
          {"mnuToolsSurvey", "&Survey Data"},
          {"mnuTools3DWell", "&3D Well Profile"},
          {"mnuToolsWellProfileTable", "&Well Profile Table"}}},
        {"mnuWindow", "&Window      ",
         {{"mnuWindowCascade", "&Cascade"},
          {"mnuWindowTileVertically", "Tile &Vertically"},
          {"mnuWindowTileHorizontally", "Tile &Horizontally"},
          {"mnuWindowArrange", "&Arrange Icons"},
          {"mnuWindowSep1", nullptr}}},
        {"mnuHelp", "&Help", {{"mnuHelpContents", "KORA Help &Contents"}, {"mnuHelpAbout", "&About KORA"}}},
    };
    return defs;
}

struct ButtonDef {
    const char *key; // nullptr for a separator
    int picture;
    const char *tip;
    bool hidden;
};

const std::vector<ButtonDef> &buttonDefs()
{
    static const std::vector<ButtonDef> defs = {
        {"Record", 1, "Record Data To", false},   {"PlayBack", 2, "PlayBack File", false}, {"Exit", 3, "Exit KORA", false},
        {nullptr, 0, nullptr, false},             {"Acquire", 4, "Acquire Data", false},   {nullptr, 0, nullptr, false},
        {"Edit", 5, "Edit Settings", false},      {"Tools", 6, "Tools", false},            {nullptr, 0, nullptr, false},
        {"Help", 8, "Display Help", false},       {nullptr, 0, nullptr, false},            {"Pause", 9, "Start", true},
        {"RecordToDB", 12, "Record", true},       {"Stop", 10, "Stop", true},              {nullptr, 0, nullptr, false},
        {"ScrollBar", 0, nullptr, false},         {nullptr, 0, nullptr, false},
        {"Alarms", 11, "Some upper or lower alarms have been triggered", true},
        {"disconnect", 15, "disconnect", false},  {"connect", 16, "connect", false},
    };
    return defs;
}

// The picture shown when no company logo has been chosen.
QPixmap defaultLogo()
{
    QPixmap pm(220, Twips::ToPx(1230));
    pm.fill(QColor(245, 245, 245));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 60, 120), 3));
    p.setBrush(QColor(220, 230, 245));
    p.drawRoundedRect(QRectF(4, 6, 212, pm.height() - 12), 10, 10);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(34);
    p.setFont(f);
    p.drawText(QRect(0, 0, 220, pm.height()), Qt::AlignCenter, QStringLiteral("KORA"));
    return pm;
}

// A label that reports clicks, for the logo strip.
class ClickLabel : public QLabel {
public:
    std::function<void()> onClick;
    using QLabel::QLabel;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && onClick)
            onClick();
        QLabel::mouseReleaseEvent(e);
    }
};

} // namespace

MainForm::MainForm(QWidget *parent) : QMainWindow(parent), m_readingHost(std::make_unique<ReadingHost>(*this))
{
    gMainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    dbase::SetState(&dataFile);
    // The data file's dialogs; the graph windows will add their hooks to these.
    dbase::Install(dbase::DialogHooks());
    Timer1 = new VbTimer(this, false, 0);
    Timer2 = new VbTimer(this, true, 0);
    Timer3 = new VbTimer(this, false, 0);
    Timer4 = new VbTimer(this, false, 500);
    Timer5 = new VbTimer(this, false, 500);
    Timer6 = new VbTimer(this, false, 5000);
    Timer7 = new VbTimer(this, false, 1000);
    Timer8 = new VbTimer(this, false, 1000);
    const char *timerNames[] = {"Timer1", "Timer2", "Timer3", "Timer4", "Timer5", "Timer6", "Timer7", "Timer8"};
    VbTimer *timers[] = {Timer1, Timer2, Timer3, Timer4, Timer5, Timer6, Timer7, Timer8};
    for (int i = 0; i < 8; ++i)
        timers[i]->setObjectName(QString::fromLatin1(timerNames[i]));

    TDataCom1 = new TDataCom(this);
    TDataCom1->setObjectName(QStringLiteral("TDataCom1"));
    MSComm1 = new MSComm(this);
    MSComm1->setObjectName(QStringLiteral("MSComm1"));
    SerialRoad1 = new Acquisition::SerialRoad(this);
    SerialRoad1->setObjectName(QStringLiteral("SerialRoad1"));

    buildMenus();
    buildToolbar();
    buildLogoStrip();
    buildStatusBar();

    auto *central = new QWidget(this);
    auto *lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(CompanyLogo);
    m_mdi = new QMdiArea(central);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setBackground(QColor(128, 128, 128));
    // A child window's own menu as Qt's translation gives it may have a letter twice.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow *w) {
        if (w)
            MenuKeys::GiveOwnKeys(w->systemMenu());
    });
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this] {
        if (m_loaded)
            QTimer::singleShot(0, this, [this] { ensureCaptionVersion(); });
    });
    lay->addWidget(m_mdi, 1);
    setCentralWidget(central);
    // A smaller screen leaves no child window out of reach.
    WindowPlace::KeepChildrenInside(m_mdi);
    // No window of the program lies out of reach when it opens or grows.
    WindowPlace::KeepWindowsInReach();

    // The commands this window carries out itself.
    setCommand(QStringLiteral("mnuFileExit"), [this] { mnuFileExit_Click(); });
    setCommand(QStringLiteral("mnuFileRecord"), [this] { mnuFileRecord_Click(); });
    setCommand(QStringLiteral("mnuEditSaveTemplate"), [this] { mnuEditSaveTemplate_Click(); });
    setCommand(QStringLiteral("mnuEditLoadTemplate"), [this] { mnuEditLoadTemplate_Click(); });
    setCommand(QStringLiteral("mnuEditDeleteTemplate"), [this] { mnuEditDeleteTemplate_Click(); });
    setCommand(QStringLiteral("mnuEditClear"), [this] { mnuEditClear_Click(); });
    setCommand(QStringLiteral("mnuEditUserOptions"), [this] { mnuEditUserOptions_Click(); });
    setCommand(QStringLiteral("mnuEditLanguage"), [this] { mnuEditLanguage_Click(); });
    installWindowLink();
    installReadingRoads();
    installRawFeed();
    installToolsMenu();
    installViewMenus();
    setCommand(QStringLiteral("mnuEditSerialPort"), [this] { mnuEditSerialPort_Click(); });
    setCommand(QStringLiteral("mnuEditAutoDetect"), [this] { mnuEditAutoDetect_Click(); });
    installSettingsWindows();
    setCommand(QStringLiteral("mnuAcquireConnect"), [this] { mnuAcquireConnect_Click(); });
    setCommand(QStringLiteral("mnuAcquireStart"), [this] { mnuAcquireStart_Click(); });
    setCommand(QStringLiteral("mnuAcquireStop"), [this] { mnuAcquireStop_Click(); });
    setCommand(QStringLiteral("Alarms"), [this] { Command1_Click(); });
    installPlayback();
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    installDataLink();
    installRecordingWatch();

    Help::InstallF1(this, 0);
}

MainForm::~MainForm()
{
    MainWindowLink::Reset();
    DataLink::Reset();
    RawFeed::Reset();
    dbase::Reset();
    MDIForm_Unload();
    if (gMainForm == this)
        gMainForm = nullptr;
}

void MainForm::buildMenus()
{
    for (const TopMenu &top : menuDefs()) {
        QMenu *m = menuBar()->addMenu(QString::fromLatin1(top.caption));
        m->setObjectName(QString::fromLatin1(top.name));
        m->menuAction()->setObjectName(QString::fromLatin1(top.name) + QStringLiteral("Action"));
        m_menus.insert(m->objectName(), m);
        for (const MenuDef &d : top.entries) {
            QAction *a = d.caption ? m->addAction(QString::fromLatin1(d.caption)) : m->addSeparator();
            a->setObjectName(QString::fromLatin1(d.name));
            a->setCheckable(d.checkable);
            a->setVisible(!d.hidden);
            m_entries.insert(a->objectName(), a);
            if (d.caption) {
                const QString name = a->objectName();
                connect(a, &QAction::triggered, this, [this, name] {
                    const auto it = m_commands.constFind(name);
                    if (it != m_commands.constEnd())
                        (*it)();
                });
                a->setProperty("stateEnabled", !d.off);
                a->setEnabled(false); // until a command is set
            }
        }
    }
    // The window list: element 0 of the control array, hidden with an empty caption.
    QAction *w1 = m_menus.value(QStringLiteral("mnuWindow"))->addAction(QString());
    w1->setObjectName(QStringLiteral("mnuWindow1"));
    w1->setProperty("index", 0);
    w1->setVisible(false);
    m_entries.insert(QStringLiteral("mnuWindow1"), w1);
}

void MainForm::setCaption(QAction *entry, const QString &text)
{
    const auto *owner = qobject_cast<QMenu *>(entry->parent());
    const bool title = !owner || owner->menuAction() == entry;
    entry->setText(MenuKeys::OwnKey(text, title ? menuBar()->actions() : owner->actions(), entry));
}

void MainForm::buildToolbar()
{
    Toolbar1 = addToolBar(QStringLiteral("Toolbar1"));
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setIconSize(QSize(24, 22));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    int sep = 0;
    for (const ButtonDef &b : buttonDefs()) {
        if (!b.key) {
            QAction *s = Toolbar1->addSeparator();
            s->setObjectName(QStringLiteral("Toolbar1Separator%1").arg(++sep));
            continue;
        }
        const QString key = QString::fromLatin1(b.key);
        if (key == QLatin1String("ScrollBar")) {
            // The playback-speed box sits on this button's place.
            Picture1 = new QWidget(Toolbar1);
            Picture1->setObjectName(QStringLiteral("Picture1"));
            Picture1->setToolTip(QStringLiteral("Adjust Playback Speed"));
            // Wide enough for the longest speed text in either language, above the bar.
            Picture1->setFixedWidth(Twips::ToPx(3600));
            auto *pl = new QVBoxLayout(Picture1);
            pl->setContentsMargins(2, 0, 2, 0);
            pl->setSpacing(0);
            HScroll1 = new QScrollBar(Qt::Horizontal, Picture1);
            HScroll1->setObjectName(QStringLiteral("HScroll1"));
            HScroll1->setRange(1, 100);
            HScroll1->setPageStep(9);
            HScroll1->setValue(1);
            Label1 = new QLabel(QStringLiteral("1:1"), Picture1);
            Label1->setObjectName(QStringLiteral("Label1"));
            Label1->setAlignment(Qt::AlignCenter);
            pl->addWidget(Label1);
            pl->addWidget(HScroll1);
            auto *wa = new QWidgetAction(Toolbar1);
            wa->setDefaultWidget(Picture1);
            wa->setData(key);
            Toolbar1->addAction(wa);
            // Hidden until a file is played back (the action, which the toolbar's layout obeys).
            wa->setVisible(false);
            m_buttons.insert(key, wa);
            continue;
        }
        QAction *a = Toolbar1->addAction(ImageList1::Icon(b.picture), QString());
        a->setData(key);
        a->setProperty("picture", b.picture);
        a->setToolTip(QString::fromLatin1(b.tip));
        if (key == QLatin1String("Alarms")) {
            a->setText(QStringLiteral("Alarms Triggered"));
            if (auto *tb = qobject_cast<QToolButton *>(Toolbar1->widgetForAction(a)))
                tb->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        a->setVisible(!b.hidden);
        connect(a, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        m_buttons.insert(key, a);
    }
}

namespace {

// The alarm button: as wide as its text, in whatever family stands in for Arial and in the
// language's words, with an average character's room between the text and each edge.
class AlarmButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override
    {
        QSize hint = QPushButton::sizeHint();
        const QFontMetrics fm(font());
        // The drawn extent, which a slanted face's last letter overhangs its advance by.
        const int drawn = std::max(fm.horizontalAdvance(text()), fm.boundingRect(text()).width());
        hint.setWidth(std::max(hint.width(), drawn + 2 * fm.averageCharWidth() + 2 * kFrame));
        return hint;
    }

private:
    static constexpr int kFrame = 2;
};

} // namespace

void MainForm::buildLogoStrip()
{
    CompanyLogo = new QWidget(this);
    CompanyLogo->setObjectName(QStringLiteral("CompanyLogo"));
    CompanyLogo->setToolTip(QStringLiteral("Click here to change company logo"));
    CompanyLogo->setFixedHeight(Twips::ToPx(1230));
    CompanyLogo->setAutoFillBackground(true);
    auto *lay = new QHBoxLayout(CompanyLogo);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);

    Command1 = new AlarmButton(QStringLiteral("Alarms Triggered"), CompanyLogo);
    Command1->setObjectName(QStringLiteral("Command1"));
    QFont f(QStringLiteral("Arial"), 12);
    f.setBold(true);
    f.setItalic(true);
    Command1->setFont(f);
    // White on a flat red, as dark as white text needs to be read on it.
    const QColor red = ColourScheme::Readable(QColor(0xFF, 0, 0), Qt::white);
    Command1->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: 1px solid %2; border-radius: 3px; }")
                                .arg(red.name(), red.darker(150).name()));
    Command1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    Command1->setMinimumWidth(170);
    Command1->setVisible(false);
    lay->addWidget(Command1);

    Text1 = new TextBox(CompanyLogo);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFrameShape(QFrame::NoFrame);
    Text1->setReadOnly(true);
    Text1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    lay->addWidget(Text1, 1);

    auto *pic = new ClickLabel(CompanyLogo);
    pic->setObjectName(QStringLiteral("LogoPicture"));
    pic->setPixmap(defaultLogo());
    pic->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pic->setToolTip(CompanyLogo->toolTip());
    pic->setCursor(Qt::PointingHandCursor);
    pic->onClick = [this] { CompanyLogo_Click(); };
    LogoPicture = pic;
    lay->addWidget(pic);
}

void MainForm::buildStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    const char *texts[] = {"Status:", "Current File: ", "Date:", "Time:"};
    const char *tips[] = {"Status", "Current File Name", "Current Date", "Current Time"};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(QString::fromLatin1(texts[i]), StatusBar1);
        m_panels[i]->setToolTip(QString::fromLatin1(tips[i]));
        StatusBar1->addPermanentWidget(m_panels[i]);
    }
    // The links' word, between the file and the date; made after the four panels, so they keep
    // their numbers for the translation.
    mLinkPanel = new QLabel(StatusBar1);
    mLinkPanel->setObjectName(QStringLiteral("LinkPanel"));
    mLinkPanel->setVisible(false);
    StatusBar1->insertPermanentWidget(2, mLinkPanel);
    // Readings waiting for the recording file, beside the file's name.
    mRowsWaitingPanel = new QLabel(StatusBar1);
    mRowsWaitingPanel->setObjectName(QStringLiteral("RowsWaitingPanel"));
    mRowsWaitingPanel->setVisible(false);
    StatusBar1->insertPermanentWidget(2, mRowsWaitingPanel);
    mStatusPanels = new StatusPanels(StatusBar1);
    mStatusPanels->setPriority(m_panels[0], 0);
    mStatusPanels->setPriority(m_panels[1], 1, true);
    mStatusPanels->setPriority(mRowsWaitingPanel, 1);
    mStatusPanels->setPriority(m_panels[3], 2);
    mStatusPanels->setPriority(m_panels[2], 4);
    // A link's word can be long (the last fault of a source that answers wrongly): it gives way
    // after the others' whole texts, cut with its whole text in its tool tip, rather than leave
    // the date, WITS out or the broker unreadable.
    mStatusPanels->setPriority(mLinkPanel, 200);
    // The date panel keeps itself current.
    auto showDate = [this] { m_panels[2]->setText(ShownDate(Clock::Now())); };
    showDate();
    auto *t = new QTimer(this);
    connect(t, &QTimer::timeout, this, showDate);
    t->start(60000);

    // The open file's summary for zoomed views: brought up to each whole minute as rows are
    // recorded, and made for a played file without one (in the cache folder) in slices that
    // leave the window free.
    auto *summary = new QTimer(this);
    summary->setObjectName(QStringLiteral("ViewSummaryTimer"));
    connect(summary, &QTimer::timeout, this, [summary] {
        const bool upToDate = dbase::ViewSummary::KeepOpenFile(25);
        summary->setInterval(upToDate ? 1000 : 100);
    });
    summary->start(1000);
}

QLabel *MainForm::panel(int i) const { return i >= 1 && i <= 4 ? m_panels[i - 1] : nullptr; }

int MainForm::buttonPicture(const QString &key) const
{
    const QAction *a = button(key);
    return a ? a->property("picture").toInt() : 0;
}

void MainForm::setButtonPicture(const QString &key, int picture)
{
    if (QAction *a = button(key)) {
        a->setIcon(ImageList1::Icon(picture));
        a->setProperty("picture", picture);
    }
}

void MainForm::setCommand(const QString &entryName, std::function<void()> handler)
{
    m_commands.insert(entryName, std::move(handler));
    if (QAction *a = menuEntry(entryName))
        setOn(a, a->property("stateEnabled").toBool());
    // Entries waiting for this command (a window of another part) may open now.
    for (auto it = m_commandNeeds.constBegin(); it != m_commandNeeds.constEnd(); ++it)
        if (it.value().contains(entryName))
            if (QAction *a = menuEntry(it.key()))
                setOn(a, a->property("stateEnabled").toBool());
}

void MainForm::setCommandNeeds(const QString &entryName, const QStringList &commands)
{
    m_commandNeeds.insert(entryName, commands);
    if (QAction *a = menuEntry(entryName))
        setOn(a, a->property("stateEnabled").toBool());
}

void MainForm::setOn(QAction *a, bool on)
{
    if (!a)
        return;
    // The state decides; an entry whose window the program does not have yet stays off.
    a->setProperty("stateEnabled", on);
    bool ready = m_commands.contains(a->objectName());
    for (const QString &needed : m_commandNeeds.value(a->objectName()))
        ready = ready && m_commands.contains(needed);
    a->setEnabled(on && ready);
}

void MainForm::setShown(const QString &name, bool shown)
{
    if (QAction *a = menuEntry(name))
        a->setVisible(shown);
}

void MainForm::ensureCaptionVersion()
{
    // A maximised child adds " - [its caption]" to ours, and keeps what it found as the caption
    // to give back when it is restored; whatever stands from the first " - [" on is a child's.
    const QString childPart = QStringLiteral(" - [");
    QString caption = windowTitle();
    caption.truncate(caption.indexOf(childPart) < 0 ? caption.size() : caption.indexOf(childPart));
    if (!caption.endsWith(QLatin1String(KORA_VERSION)))
        caption += QStringLiteral(" " KORA_VERSION);
    if (const QMdiSubWindow *w = m_mdi->activeSubWindow(); w && w->isMaximized() && !w->windowTitle().isEmpty())
        caption += childPart + w->windowTitle() + QLatin1Char(']');
    if (caption != windowTitle())
        setWindowTitle(caption);
}

void MainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Set again once the child that changed it has finished changing its own state.
    if (event->type() == QEvent::WindowTitleChange && m_loaded)
        QTimer::singleShot(0, this, [this] { ensureCaptionVersion(); });
}

void MainForm::ChangeCurrentStatus(const QString &TheStatus)
{
    using namespace MainWindowState;
    enum Col { R, RA, RP, AD, PB, AP, PP, N };
    // Per item, its setting in each of the seven state blocks: 1 on/shown, 0 off/hidden, -1 left.
    struct Row {
        const char *name;
        std::array<int, N> v;
    };
    static const Row enabledRows[] = {
        {"mnuAcquireConnect", {1, 0, 0, 0, 0, 0, 0}},
        {"mnuAcquireStart", {-1, -1, 1, -1, 1, -1, 1}},
        {"mnuAcquireStop", {-1, -1, 1, -1, 1, -1, 1}},
        {"mnuFileRecord", {1, 1, 0, 0, 0, 0, 0}},
        {"mnuFilePlayback", {1, 0, 0, 0, 0, 0, 0}},
        {"mnuFileExit", {1, 0, 1, 0, 0, 0, 1}},
        {"mnuViewSummaryReport", {-2, -1, 1, -1, -1, -1, -1}},
        {"mnuEditAutoDetect", {1, 0, 0, 0, 0, 0, 0}},
        {"mnuEditSerialPort", {1, 0, 0, 0, 0, 0, 0}},
        {"mnuEditTable", {0, 1, 1, 0, 0, 0, 0}},
        {"mnuEditSaveTemplate", {1, 1, 1, 0, 0, 1, 1}},
        {"mnuEditLoadTemplate", {1, 0, 0, 0, 0, 0, 0}},
        {"mnuEditDeleteTemplate", {1, 1, 1, 0, 0, 1, 1}},
        {"mnuEditClear", {1, 0, 0, 0, 0, 0, 0}},
        {"mnuEditUserOptions", {1, 0, 0, 0, 0, 0, 0}},
        {"mnuEditLanguage", {1, 0, 0, 0, 0, 0, 0}},
        {"mnuToolsDefine", {0, 1, 1, 0, 0, 0, 0}},
        {"mnuToolsRemove", {0, 1, 1, 0, 0, 0, 0}},
        {"mnuToolsInclude", {0, 1, 1, 0, 0, 0, 0}},
        {"mnuImprtLiveData", {1, -1, -1, -1, -1, -1, -1}},
        {"mnuToolsCalibrate", {0, 1, 0, 0, 0, 0, 0}},
        {"mnuToolsReset", {0, 1, 0, 1, 0, 1, 0}},
        {"mnuToolsTervoHardware", {1, 1, -1, 0, 0, 1, -1}},
    };
    static const std::array<int, N> connectShown = {1, 1, 0, 1, 0, 1, 0};
    static const std::array<bool, N> retranslate = {true, true, false, true, false, true, false};

    ErrorTrap::Run(windowTitle(), QStringLiteral("ChangeCurrentStatus"), {
        [&] {
            gCurrentStatus = TheStatus;
            m_panels[0]->setText(gCurrentStatus);
            setOn(QStringLiteral("mnuEditClear"), false);
            setOn(QStringLiteral("mnuEditDeleteTemplate"), true);
            setOn(QStringLiteral("mnuEditSaveTemplate"), true);
            setOn(QStringLiteral("mnuEditAutoDetect"), false);
        },
        [&] {
            const State *states[] = {&Ready, &ReadyToAcquire, &ReadyToPlayback, &AcquiringData, &PlayingBack,
                                     &AcquiringPaused, &PlayingBackPaused, &CheckingHardware, &ConfirmingFileFormat};
            int col = -1;
            for (int i = 0; i < 9; ++i)
                if (gCurrentStatus == Text(*states[i])) {
                    col = i;
                    break;
                }
            if (col < 0 || col >= N)
                return; // checking, confirming and texts of their own switch nothing more
            // A pause keeps the file open for the rows to come: the panel goes on naming it
            // through the form's texts put back.
            const QString fileShown = m_panels[1]->text();
            if (retranslate[col] && oForeignMesg)
                oForeignMesg->LoadFormData(this);
            if (col == AP)
                m_panels[1]->setText(fileShown);
            m_panels[0]->setText(Text(*states[col]));
            for (const Row &r : enabledRows) {
                const int v = r.v[col];
                if (v == -2)
                    setOn(QString::fromLatin1(r.name), gDataFileName.size() >= 2);
                else if (v >= 0)
                    setOn(QString::fromLatin1(r.name), v == 1);
            }
            setShown(QStringLiteral("mnuAcquireConnect"), connectShown[col] == 1);
            sayWhyCalibrationIsOff();
            const QString playback = getmsg(QStringLiteral("Playback"), 552);
            const QString pause = getmsg(QStringLiteral("Pause"), 498);
            const QString resume = getmsg(QStringLiteral("Resume"), 503);
            switch (col) {
            case AD:
                m_panels[1]->setText(getmsg(QStringLiteral("Current File: "), 386) + gRecordFile);
                setCaption(menuEntry(QStringLiteral("mnuAcquireStart")), pause);
                button(QStringLiteral("Pause"))->setToolTip(pause);
                break;
            case AP:
                setCaption(menuEntry(QStringLiteral("mnuAcquireStart")), resume);
                button(QStringLiteral("Pause"))->setToolTip(resume);
                break;
            case RP:
            case PB:
            case PP:
                setCaption(menu(QStringLiteral("mnuAcquire"))->menuAction(), playback);
                break;
            default:
                break;
            }
        },
        [&] { ensureCaptionVersion(); },
    });
}

bool MainForm::MDIForm_Load()
{
    QString messageDb, formDb;
    const std::vector<std::function<void()>> steps = {
        /* 1 */ [] {
            gCurrentLanguage = StartLanguage();
        },
        /* 2 */ [&] { mSavedDecimalSeparator = LocalSettings::ReadLocaleDecimal(); },
        /* 3 */ [&] {
            if (mSavedDecimalSeparator != QLatin1String("."))
                LocalSettings::SetLocaleDecimal(QStringLiteral("."));
        },
        /* 4 */ [&] { SaveData = false; },
        /* 5 */ [] {
            delete gTranslation;
            gTranslation = new clstranslation();
            gAppPath = ProgramDataFolder();
        },
        /* 6 */ [] {
            gHelpFile = gAppPath + QStringLiteral("zederade.chm");
            gManualFolder = ManualFolder();
        },
        /* 7 */ [&] { messageDb = gAppPath + kMessageDatabase; },
        /* 8 */ [&] { formDb = gAppPath + kFormDatabase; },
        /* 9 */ [&] {
            if (gCurrentLanguage != QLatin1String("English")) {
                if (!QFileInfo::exists(messageDb) && !QFileInfo::exists(formDb))
                    sayTranslationsMissing();
                gTranslation->loadTranslationDB(messageDb, gCurrentLanguage);
            }
            // Qt's standard buttons and dialogs speak the same language; without them they stay English.
            LoadQtTranslations(gCurrentLanguage);
            // The date panel, filled before the language was known, names its month in it.
            panel(3)->setText(ShownDate(Clock::Now()));
        },
        /* 10 */ [] {},
        /* 11 */ [&] { mConfirmExit = true; },
        /* 12 */ [] { Acquisition::Guard().mFirstReading = true; },
        /* 13 */ [&] {
            oExtImportData = std::make_unique<clsImprtLiveData>();
            gImportLiveSettings = oExtImportData.get();
        },
        /* 14 */ [&] { setWindowTitle(getmsg(QStringLiteral("KORA Rig Data Acquisition (KORA) - version "), 398) + QStringLiteral(KORA_VERSION)); },
        /* 15 */ [] {
            delete gAdc12nCom;
            gAdc12nCom = new CAdc12nCom();
            gAdc12nCom->SetProgress(StatusWindowProgress());
        },
        /* 16 */ [&] {
            General::LoadSettings();
            mSettingsLoaded = true;
            applyColourScheme();
        },
        /* 17 */ [&] {
            // The record builder runs even when the link fails to connect (Retry goes on).
            if (gProtocol == ProtocolName::OpcServer) {
                Timer8->setEnabled(true);
                OpcLink::ConnectAcquisition();
            }
        },
        /* 18 */ [] { General::SetHardwareProfile(); },
        /* 19 */ [&] {
            oForeignMesg = std::make_unique<clsLanguages>();
            gForeignMesg = oForeignMesg.get();
        },
        /* 20 */ [&] { oForeignMesg->LoadLanguage(formDb, gCurrentLanguage); },
        /* 21 */ [&] { oForeignMesg->LoadFormData(this); },
        /* 22 */ [] { gGraphParams.ReDim(64, 64); },
        /* 23 */ [&] { placeOnScreen(); },
        /* 24 */ [&] {
            menuEntry(QStringLiteral("mnuViewStatusBar"))->setChecked(true);
            menuEntry(QStringLiteral("mnuViewToolBar"))->setChecked(true);
            if (!gCompanyLogoFile.isEmpty() && General::FileExists(gCompanyLogoFile)) {
                QPixmap pm(gCompanyLogoFile);
                if (pm.isNull())
                    vb::Raise(481, getmsg(QStringLiteral("Invalid picture"), 20010) + QStringLiteral(": ") + gCompanyLogoFile);
                LogoPicture->setPixmap(pm.scaledToHeight(CompanyLogo->height(), Qt::SmoothTransformation));
            }
        },
        /* 25 */ [&] { menuEntry(QStringLiteral("mnuViewCompany"))->setChecked(true); },
        /* 26 */ [&] { ChangeCurrentStatus(MainWindowState::Text(MainWindowState::Ready)); },
        /* 27 */ [&] { showBoardEntries(); },
        /* 28 */ [&] {
            ensureCaptionVersion();
            CompanyLogo->setVisible(gCompanyLogoVisible);
            menuEntry(QStringLiteral("mnuViewCompany"))->setChecked(gCompanyLogoVisible);
        },
    };
    if (!runStartUpSteps(1, steps)) {
        if (mShutdownRequested)
            endStartUpForShutdown();
        return false;
    }
    m_loaded = true;
    return true;
}

bool MainForm::runStartUpSteps(int first, const std::vector<std::function<void()>> &steps)
{
    for (int i = 0; i < int(steps.size()); ++i) {
        if (mShutdownRequested)
            return false;
        const int step = first + i;
        try {
            steps[i]();
        } catch (...) {
            const QString text = ErrorTrap::Describe(std::current_exception()) + QStringLiteral("\n0\nLine = ") + QString::number(step);
            const int answer = Dialogs::MsgBox(text, Dialogs::vbRetryCancel | Dialogs::vbCritical, getmsg(QStringLiteral("Start Up Error"), 402));
            if (mShutdownRequested)
                return false; // the request closed the box
            if (answer != Dialogs::vbRetry) {
                restoreDecimalSeparator();
                return false;
            }
        }
    }
    return !mShutdownRequested;
}

void MainForm::restoreDecimalSeparator()
{
    if (!mSavedDecimalSeparator.isEmpty() && mSavedDecimalSeparator != QLatin1String("."))
        LocalSettings::SetLocaleDecimal(mSavedDecimalSeparator);
}

void MainForm::endStartUpForShutdown()
{
    // Nobody is there to answer a box: a failed save ends the program all the same.
    if (mSettingsLoaded) {
        try {
            General::SaveSettings();
        } catch (...) {
        }
    }
    restoreDecimalSeparator();
}

bool MainForm::StartReading()
{
    // A recording the program never ended (killed, a power loss): its file takes in its log and
    // the operator is told once, before anything is read.
    if (const QString left = dbase::TakeInRecordingLeftOpen(); !left.isEmpty())
        Dialogs::MsgBox(left, Dialogs::vbOKOnly | Dialogs::vbExclamation, getmsg(QStringLiteral("Recording ended without Stop"), 29963));
    // What the program's last end could not say: readings it could not keep, rows it could not
    // copy into their file (copied now).
    if (const QString said = dbase::TakeSaidAtNextStart(); !said.isEmpty())
        Dialogs::MsgBox(said, Dialogs::vbOKOnly | Dialogs::vbExclamation);
    // Steps 29 to 31 of the start-up, run when the window shows.
    return runStartUpSteps(29, {
        [&] {
            if (!readsThroughDataLink())
                return;
            const int answer = Dialogs::MsgBox(getmsg(QStringLiteral("Continue with current serial port settings?"), 573),
                                               Dialogs::vbYesNo | Dialogs::vbQuestion);
            if (mShutdownRequested)
                return; // the request closed the question; nothing more starts
            const auto command = m_commands.value(answer == Dialogs::vbYes ? QStringLiteral("SetTDataCom") : QStringLiteral("mnuEditSerialPort"));
            if (command)
                command();
        },
        [&] {
            if (gProtocol == ProtocolName::EzTrend)
                Timer4->setEnabled(true);
        },
        [&] {
            if (gProtocol == ProtocolName::NuvoHmi)
                Timer5->setEnabled(true);
        },
    });
}

void MainForm::unloadGraphWindows()
{
    for (QMdiSubWindow *w : m_mdi->subWindowList())
        w->close();
}

void MainForm::SystemShutdown() { EndAtOnce(0); }

namespace {
bool g_endingAtOnce = false;
} // namespace

bool MainForm::EndingAtOnce() { return g_endingAtOnce; }

void MainForm::EndAtOnce(int status)
{
    if (g_endingAtOnce)
        return;
    g_endingAtOnce = true;
    mShutdownRequested = true;
    // Nobody answers from here on: boxes go to the error stream, waits end, every step runs.
    Ending::Begin();
    // The program may be deep inside a wait or a box: the closing runs here and never goes back
    // to what was under way, which may rely on what the closing releases.
    if (!m_loaded)
        endStartUpForShutdown();
    else if (!m_unloaded)
        closingSteps();
    finishAtOnce(status);
}

void MainForm::EndAtOnceFromInside(int status)
{
    if (!g_endingAtOnce)
        EndAtOnce(status);
    // Reached again from inside these releases: the process ends as the library would end it.
    static bool finishing = false;
    if (std::exchange(finishing, true))
        ::_exit(status);
    finishAtOnce(status);
}

void MainForm::finishAtOnce(int status)
{
    // An unload under way (in one of its boxes) is never taken up again: its releases all run
    // here, each safe to run twice.
    m_unloaded = true;
    releaseAll();
    ErrorTrap::Run(windowTitle(), QStringLiteral("MDIForm_Unload"), [&] {
        if (MSComm1 && MSComm1->PortOpen())
            MSComm1->setPortOpen(false);
        if (SerialRoad1)
            SerialRoad1->Close();
    });
    // What the releases changed in the settings files (the recording no longer left open) is
    // written now: no destructor runs after this.
    SettingsStore::Reset();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

bool MainForm::MDIForm_QueryUnload()
{
    if (mConfirmExit) {
        if (Dialogs::MsgBox(exitQuestion(), Dialogs::vbYesNo | Dialogs::vbQuestion, getmsg(QStringLiteral("KORA"), 347)) !=
            Dialogs::vbYes)
            return false;
        mClosingSaveGivenUp = false;
    }
    closingSteps();
    return true;
}

void MainForm::closingSteps()
{
    // Whatever fails from here on, the window still closes. Readings go on becoming rows while the
    // settings are saved, through any box that says they could not be; the graph windows go first,
    // as what they hold is saved with the settings.
    ErrorTrap::Run(windowTitle(), QStringLiteral("MDIForm_QueryUnload"), {
        [&] { unloadGraphWindows(); },
        [&] {
            if (m_loaded)
                saveSettingsClosing(QStringLiteral("MDIForm_QueryUnload"), [] { General::SaveSettings(); });
        },
    });
    // The recording ends after that, whatever the box's answer was.
    ErrorTrap::Run(windowTitle(), QStringLiteral("MDIForm_QueryUnload"), {
        [] { gClosing = true; },
        [&] { endRecordingAtExit(); },
        [] {
            if (gProtocol == ProtocolName::OpcServer)
                OpcLink::CloseAcquisition();
        },
    });
}

bool MainForm::saveSettingsClosing(const QString &procedure, const std::function<void()> &save)
{
    for (;;) {
        try {
            save();
            return true;
        } catch (...) {
            // Given up in this closing: the next save fails for the same reason, and was said.
            if (mClosingSaveGivenUp)
                return false;
            // Retry writes the settings again, and a failure again is said again: a Retry that
            // ended the program with the settings unwritten would lose them without a word. While
            // the program ends for the system nobody answers: said once, on the error stream.
            const bool ending = Ending::Begun();
            if (ErrorTrap::Report(windowTitle(), procedure, std::current_exception()) == Dialogs::vbRetry && !ending &&
                !Ending::Begun())
                continue;
            mClosingSaveGivenUp = true;
            return false;
        }
    }
}

namespace {
const QString kPlaceKey = QStringLiteral("MainWindowPlace");
} // namespace

// The place and size the window had when the program last ended, or, the first time (or when
// that place can't be used), the whole free area of the screen, maximised.
void MainForm::placeOnScreen()
{
    WindowPlace::FollowScreen(this);
    const QByteArray saved = QByteArray::fromBase64(SettingsStore::GetSetting(kSettingsApp, QStringLiteral("General"), kPlaceKey).toLatin1());
    if (!saved.isEmpty() && restoreGeometry(saved))
        return;
    if (const QScreen *on = screen())
        setGeometry(on->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
}

void MainForm::MDIForm_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    releaseAll();
}

void MainForm::releaseAll()
{
    // Each release runs whatever became of the one before it (Cancel in a box leaves that step
    // only), so the data file is let go however the closing went, and nothing escapes.
    const QString title = windowTitle();
    const auto step = [&title](const std::function<void()> &release) { ErrorTrap::Run(title, QStringLiteral("MDIForm_Unload"), release); };
    step([&] {
        if (m_loaded && isVisible()) {
            SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), kPlaceKey, QString::fromLatin1(saveGeometry().toBase64()));
            saveSettingsClosing(QStringLiteral("MDIForm_Unload"), [] { SettingsStore::Flush(); });
        }
    });
    step([&] { TDataCom1->Close(); });
    step([&] {
        if (m_loaded) {
            CAdc12nCom *board = std::exchange(gAdc12nCom, nullptr);
            delete board;
        }
    });
    step([&] {
        if (gImportLiveSettings == oExtImportData.get())
            gImportLiveSettings = nullptr;
        oExtImportData.reset();
    });
    // Alarms still on end with the program, in the recording file too.
    step([&] {
        if (!dataFile.bAtPlayBack)
            AlarmLog::Stop(Clock::Now());
    });
    // A file still being recorded (the window closed without its closing steps) is left whole;
    // what could not be kept is said at the next start.
    step([&] {
        if (&dbase::State() == &dataFile) {
            SaveData = false;
            const QString said = dbase::EndRecordingAtExit();
            if (Ending::Begun())
                Ending::Tell(QString(), said);
            dbase::SayAtNextStart(said);
        }
    });
    step([&] {
        if (dataFile.m_MainRecSet && dataFile.m_MainRecSet->isOpen())
            dataFile.m_MainRecSet->close();
    });
    step([&] { dataFile.m_MainRecSet.reset(); });
    step([&] { dataFile.m_MainCon.reset(); });
    // Its recording ended here, as at Stop: nothing is left for the next start to take in.
    step([&] {
        if (!dataFile.bAtPlayBack)
            dbase::LetGoOfRecording();
    });
    step([&] {
        if (&dbase::State() == &dataFile)
            dbase::SetState(nullptr);
        if (gForeignMesg == oForeignMesg.get())
            gForeignMesg = nullptr;
        oForeignMesg.reset();
    });
    step([&] {
        if (!mSavedDecimalSeparator.isEmpty() && mSavedDecimalSeparator != QLatin1String("."))
            LocalSettings::SetLocaleDecimal(mSavedDecimalSeparator);
    });
}

void MainForm::closeEvent(QCloseEvent *event)
{
    if (!m_unloaded && !MDIForm_QueryUnload()) {
        event->ignore();
        return;
    }
    MDIForm_Unload();
    event->accept();
}
