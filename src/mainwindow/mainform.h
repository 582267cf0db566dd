#pragma once
// The main window: a multiple-document frame with the menus, the toolbar, the logo strip with
// the last raw record, the status bar and the timers. Its state (a text) decides which commands
// are open to the user.

#include "acquisition/serialroad.h"
#include "datafile/dbase.h"
#include "platform/clock.h"
#include "platform/vbarray.h"
#include "platform/vbtimer.h"

#include <QBrush>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QMap>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QPushButton;
class QScrollBar;
class QStatusBar;
class StatusPanels;
class QTimer;
class QToolBar;
class clsImprtLiveData;
class MSComm;
class TDataCom;
class clsLanguages;
namespace WebPages {
class PageLink;
}
namespace Modbus {
class PlcLink;
struct Reading;
}
namespace Acquisition {
class ReadingHost;
}

// The window's state, "Ready" and the rest; only ChangeCurrentStatus writes it.
extern QString gCurrentStatus;
extern bool gClosing;
// Records come through the data-communication control.
extern bool gUseDataCom;
// The board channel of each device parameter, entries 1..64.
extern vb::VbArray<std::int16_t> gParamChannel;

class PlaybackTimeline;

// The English state texts with their message numbers.
namespace MainWindowState {
struct State {
    const char *english;
    int number;
};
inline constexpr State Ready{"Ready", 387};
inline constexpr State ReadyToAcquire{"Ready to Acquire", 73};
inline constexpr State ReadyToPlayback{"Ready to Playback", 388};
inline constexpr State AcquiringData{"Acquiring Data", 252};
inline constexpr State PlayingBack{"Playing Back", 389};
inline constexpr State AcquiringPaused{"Acquiring Paused", 253};
inline constexpr State PlayingBackPaused{"Playing Back Paused", 390};
inline constexpr State CheckingHardware{"Checking Hardware", 391};
inline constexpr State ConfirmingFileFormat{"Confirming File Format", 392};
// The state text in the current language.
QString Text(const State &s);
// True when gCurrentStatus is that state.
bool Is(const State &s);
} // namespace MainWindowState

// A text box that keeps the text exactly as set (a record keeps its CR), showing it as lines.
// The longest tail of a record the logo strip shows: longer than any protocol's line, short
// enough that laying it out never holds the window.
inline constexpr int kShownRecordTail = 1024;

class TextBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    QString Text() const { return m_text; }
    void setText(const QString &text)
    {
        m_text = text;
        setPlainText(text);
    }

private:
    QString m_text;
};

namespace Wits {
class Link;
}

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(QWidget *parent = nullptr);
    ~MainForm() override;

    // Start-up up to the state "Ready"; false when the user ended the program at an error or the
    // system asked it to end (ShutdownRequested()).
    bool MDIForm_Load();
    // The last start-up steps, once the window shows: the data link or the readers of the
    // protocol. False when the user ended the program at an error or the system asked it to end.
    bool StartReading();
    bool ShutdownRequested() const { return mShutdownRequested; }

    void ChangeCurrentStatus(const QString &TheStatus);
    // The File menu's Exit (exitcommand.cpp).
    void mnuFileExit_Click();
    // The system asks the program to end (a signal, the session's end): EndAtOnce(0).
    void SystemShutdown();
    // Ends the program now, from wherever it is (inside a wait for a board, a box, the exit
    // question): no question and no box; the closing steps run, the data file is let go whole,
    // the settings are saved and the serial ports closed; then the process ends with `status`.
    // Called again while it runs, it returns.
    void EndAtOnce(int status);
    // As EndAtOnce, from inside a library that ends the process itself once this returns (Xlib,
    // when the display's connection broke), and that may be reached from inside EndAtOnce's own
    // closing: then the closing is left where it is and the releases run here. Never returns.
    [[noreturn]] void EndAtOnceFromInside(int status);
    // Whether the main window has unloaded (its closing is over).
    bool Unloaded() const { return m_unloaded; }
    // Whether EndAtOnce has begun.
    static bool EndingAtOnce();
    // A click on the logo strip's picture: the operator picks the company logo (viewmenus.cpp).
    void CompanyLogo_Click();
    // The File menu's "Record Data To...": chooses the recording file into gRecordFile and arms
    // recording (SaveData); the file itself is made or opened by whoever starts recording.
    void mnuFileRecord_Click();
    // The Edit Settings menu.
    void mnuEditSerialPort_Click();
    void mnuEditOPCServer_Click();
    // The parameters table with the reading source paused around it. While a file is played back
    // the table edits the played file's parameters only: the live configuration stays as it is.
    void mnuEditTable_Click();
    void mnuEditSaveTemplate_Click();
    void mnuEditLoadTemplate_Click();
    void mnuEditDeleteTemplate_Click();
    void mnuEditClear_Click();
    void mnuEditUserOptions_Click();
    void mnuEditLanguage_Click();
    // The main toolbar: most keys run their menu entry's command; "RecordToDB" switches recording
    // to the data file on and off, "connect" and "disconnect" start and stop the link of the
    // protocol's source (switchSourceLink).
    void Toolbar1_ButtonClick(const QString &key);

    // The Data Acquisition menu: Connect to Hardware, Start (also pause and resume, of acquisition
    // and of playback) and Stop.
    void mnuAcquireConnect_Click();
    void mnuAcquireStart_Click();
    void mnuAcquireStop_Click();
    // The "Alarms Triggered" button: the parameters in alarm, in a modal window.
    void Command1_Click();

    // Playback: the File menu's PlayBack command opens a data file and prepares the graphs and the
    // timing (InitialisePlayback); Start runs Timer3, whose tick draws one row of the file; the
    // speed bar sets the tick's period.
    void mnuFilePlayback_Click();
    // The same for a file named from outside (the command line, a file manager): no dialog, and
    // a name that is no file is said.
    void PlayBackFile(const QString &path);
    // How the preparation of a file ended: ready to play, no row to play, or left at an error.
    enum class PlaybackSetUp { Done, NoRows, Left };
    PlaybackSetUp InitialisePlayback();
    void HScroll1_Change();
    void Timer3_Timer();
    // The playback timeline: playback goes on from the first row at or after `when`.
    void PlaybackGoTo(double when);
    PlaybackTimeline *timeline() const { return mTimeline; }
    // The Tools menu (toolsmenu.cpp). mnuTools_Click runs as the menu opens.
    void mnuTools_Click();
    void mnuToolsDefine_Click();
    void mnuToolsRemove_Click();
    void mnuToolsInclude_Click();
    void mnuImprtLiveData_Click();
    void mnuToolsCalibrate_Click();
    void mnuToolsReset_Click();
    void mnuToolsTervoHardware_Click();
    void mnuToolsLiveSurvey_Click();
    void mnuToolsSurvey_Click();
    void mnuTools3DWell_Click();
    void mnuToolsWellProfileTable_Click();

    // The View, Window and Help menus (viewmenus.cpp) and the About box (about.cpp).
    void mnuViewToolBar_Click();
    void mnuViewStatusBar_Click();
    void mnuViewCompany_Click();
    // The night scheme on or off, at once for every window; printing stays black on white.
    void mnuViewDarkScheme_Click();
    void mnuViewSummaryReport_Click();
    void mnuWindowCascade_Click();
    void mnuWindowTileVertically_Click();
    void mnuWindowTileHorizontally_Click();
    void mnuWindowArrange_Click();
    // Element `index` of the window list: brings its window to the front with the focus.
    void mnuWindow1_Click(int index);
    void mnuHelpContents_Click();
    void mnuHelpAbout_Click();
    // The About box while it is open.
    QMdiSubWindow *aboutBox() const { return m_about; }

    // The OPC link was built again from the stored configuration (the client window closed):
    // the record builder runs and the parameter tables agree with the link's items; after the
    // protocol changed to it, the user is told once (sourceswitch.cpp).
    void OpcLinkBuilt();
    // Before that rebuild: an acquisition whose graphs and tables were built for other items, or
    // another number of them, stops while they still stand (its graph windows write back into the
    // entries they were made from).
    void OpcLinkChanging(bool otherItems, int items);

    // The data link (datalink.cpp).
    void SetTDataCom();
    // `waited`: the record waited in the line through a stall of the program (Clock).
    // `arrival`: when the record came in (its reader's stamp); none given: now.
    void TDataCom1_DataReady(QString record, std::optional<Clock::Arrival> arrival = std::nullopt);
    // The reading processor on one record (the parser may rewrite it).
    void ProcessDataComRecord(QString &record, std::optional<Clock::Arrival> arrival = std::nullopt);
    void Timer2_Timer();
    // The reading roads beside the data link: the polled cycle (its serial road opened and kept
    // polling by the reading timer while data are acquired), the intermittent lines, the web-page
    // timers and the OPC record timers.
    void Timer1_Timer();
    void IntermittentDataAnalysis();
    void Timer4_Timer();
    void Timer5_Timer();
    void Timer7_Timer();
    void Timer8_Timer();
    // Edit Settings → Auto Detect Hardware.
    void mnuEditAutoDetect_Click();
    // The board's port, which the data link hands over, and the port check (datalink.cpp).
    void EnablePort();
    void CheckSerialPort();
    // Reads the board's channel table; the device parameters are the channels whose gain is not 0.
    // False when the board did not answer (which has been said): nothing was read
    // (acquirecommands.cpp).
    bool MatchParameters();
    // The step sequences around direct talk with a board (datalink.cpp).
    void LinkPause();
    void LinkResume();
    void setLinkPictures(bool open);
    // The protocol's records come through the data link (TDataCom1).
    static bool readsThroughDataLink();
    // Opens (true) or closes the link of the protocol's source as start-up, the menus and Start
    // open it: the data link, the WITS link or the web page reader; a protocol without a link of
    // its own (its port or connection is the acquisition's, from Start to Stop) is said so.
    void switchSourceLink(bool open);

    // Menu entries and toolbar buttons by name ("mnuFileExit", key "Pause" ...).
    QAction *menuEntry(const QString &name) const { return m_entries.value(name); }
    QMenu *menu(const QString &name) const { return m_menus.value(name); }
    QAction *button(const QString &key) const { return m_buttons.value(key); }
    // Sets a caption that the program changes while it runs (Pause, Resume, Playback ...) with an
    // accelerator of its own: its first letter that no other entry of its menu, or no other title
    // of the menu bar, uses.
    void setCaption(QAction *entry, const QString &text);
    QLabel *panel(int i) const;
    // The panel that names the links that are down or at fault ("" and hidden when all are well).
    QLabel *linkPanel() const { return mLinkPanel; }
    // The panel that says how many readings wait for the recording file and why ("" and hidden
    // when none wait).
    QLabel *rowsWaitingPanel() const { return mRowsWaitingPanel; }
    QMdiArea *mdiArea() const { return m_mdi; }
    // The picture number a toolbar button shows now.
    int buttonPicture(const QString &key) const;
    void setButtonPicture(const QString &key, int picture);

    // Controls other parts read or write.
    QToolBar *Toolbar1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QWidget *CompanyLogo = nullptr; // the logo strip
    QLabel *LogoPicture = nullptr;  // its picture
    QPushButton *Command1 = nullptr;
    TextBox *Text1 = nullptr;
    QWidget *Picture1 = nullptr;
    QScrollBar *HScroll1 = nullptr;
    QLabel *Label1 = nullptr;
    VbTimer *Timer1, *Timer2, *Timer3, *Timer4, *Timer5, *Timer6, *Timer7, *Timer8;
    // The supervision of the live sources (every half second, in every state).
    VbTimer *LinkWatch = nullptr;
    TDataCom *TDataCom1 = nullptr;
    MSComm *MSComm1 = nullptr;
    // The port of the polled protocols and of the intermittent lines, read on the reader thread
    // (from Start to Stop, or while the calibration samples). MSComm1 stays the board driver's
    // and the port check's; the port is held by one of them at a time.
    Acquisition::SerialRoad *SerialRoad1 = nullptr;
    // The HTTP client of the web-page readers, on the reader thread.
    WebPages::PageLink *Inet1 = nullptr;
    Wits::Link *mWitsLink = nullptr;

    bool SaveData = false;
    // Acquisition or playback has been started.
    bool ply = false;
    // The Window menu's elements by index (graph slots 1..64).
    QMap<int, QAction *> mnuWindow1;
    // The current data file: m_MainCon, m_MainRecSet and bAtPlayBack.
    dbase::DataFileState dataFile;
    std::unique_ptr<clsImprtLiveData> oExtImportData;
    std::unique_ptr<clsLanguages> oForeignMesg;

    // The external table's supervision, supplied by its window: when its rows last came (nothing
    // while it is not read), and what empties its value labels once it is silent too long.
    std::function<std::optional<double>()> externalTableLastRows;
    std::function<void()> externalTableSilent;

    // The commands that later parts of the program supply; an entry without one stays disabled.
    void setCommand(const QString &entryName, std::function<void()> handler);
    // Set by the parameters table's command: the table was left by Cancel, so nothing follows it.
    bool parametersTableCancelled = false;

signals:
    // The watchdog closed and reopened a silent link.
    void linkReopened();
    // The settings were read again, from a template or from the store (loading or deleting a
    // template, clearing settings): what runs on them may have to follow.
    void settingsReread();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildLogoStrip();
    void buildStatusBar();
    void setOn(QAction *a, bool on);
    void setOn(const QString &name, bool on) { setOn(menuEntry(name), on); }
    void setShown(const QString &name, bool shown);
    bool MDIForm_QueryUnload();
    void MDIForm_Unload();
    // What the unload releases (the board driver, the data file, the locale's separator ...).
    void releaseAll();
    [[noreturn]] void finishAtOnce(int status);
    // The steps the closing takes once it is confirmed (MDIForm_QueryUnload after its question).
    void closingSteps();
    // The settings saved on the way out, in `procedure`: a failure shows its box, whose Retry
    // writes them again (and says it again when that fails too) and whose Cancel gives them up:
    // the saves after it in the same closing fail without a box. False when given up.
    bool saveSettingsClosing(const QString &procedure, const std::function<void()> &save);
    bool mClosingSaveGivenUp = false;
    void unloadGraphWindows();
    // The link other parts of the program use to ask this window (windowlink.cpp).
    void installWindowLink();
    // The data link's events and watchdog, and what the board windows need of it (datalink.cpp).
    void installDataLink();
    void installReadingRoads();
    // The supervision's tick over every live source (datalink.cpp).
    void superviseLinks();
    double mExtRowsSeen = 0;
    // Shows a record and hands it on while data are acquired, as it arrived (its reader's stamp).
    void showAndProcess(const QString &record, const Clock::Arrival &arrival);
    // Records reach the window in the order they came and are taken one after the other: one
    // that comes while another is being taken (a box open, events let run) waits its turn
    // rather than finding the reading busy.
    void takeInTurn(std::function<void()> handle);
    std::deque<std::function<void()>> mInbox;
    bool mTakingIn = false;
    // When Timer8 built the OPC record that Timer7 takes.
    Clock::Moment mOpcRecordAt;
    qint64 mOpcRecordPulse = -1;
    qint64 mOpcTakenMs = -1;
    bool mPollRunning = false;
    // The serial-port control lost its device while a reading road held it: said, and opened
    // again quietly every few seconds until the device is back.
    void readingPortLost(const QString &devicePath);
    bool reopenReadingPort();
    // The serial road opened on the serial settings of the protocol in use; `polling`: the
    // requests of "sent when requested" go out. Raises the serial control's errors.
    void openSerialRoad(bool polling);
    void closeSerialRoad();
    // What the serial road hands over, taken in turn on the window's thread.
    void serialRoadRecord(const QString &record, const Clock::Arrival &arrival);
    void serialRoadPoll(const Acquisition::SerialRoad::Poll &poll);
    void serialRoadLines(const std::vector<Acquisition::SerialRoad::Line> &lines);
    // The link pause took the serial road's port (a window talks on it): the link resume gives
    // it back.
    bool mSerialRoadHandedOver = false;
    bool readingRoadHoldsPort() const;
    QTimer *mPortReopen = nullptr;
    // Readings for the calibration from the roads of the input in use while nothing is acquired
    // (rawfeedroads.cpp): the receiver while it samples, and what its start opened.
    void installRawFeed();
    // TDataCom1 set up from the serial settings (port, line, terminator, time-out).
    void setLinkPort();
    QString startRawFeed(std::function<void(const QString &)> record);
    void stopRawFeed();
    // A record of a road to the receiver, taken apart first when it is a pushed one.
    void feedRecord(QString record, bool pushed);
    std::function<void(const QString &)> mRawFeed;
    struct RawFeedOpened {
        bool link = false, wits = false, timer4 = false, timer5 = false, timer8 = false, poll = false, port = false;
    } mRawFeedOpened;
    // The PLC's link of the current run: made when its polls are first switched on (Timer1, whose
    // ticks are the link's own on the reader thread), dropped at Stop. modbusTick polls once now.
    void modbusTick();
    void modbusSwitched(bool on, qint64 intervalMs);
    bool haveModbus();
    void modbusReading(const Modbus::Reading &r, const Clock::Arrival &arrival);
    void stopModbus();
    Modbus::PlcLink *mModbus = nullptr;
    // The web pages of Timer4 and Timer5, whose ticks are the page link's own on the reader thread.
    void webPagesSwitched(int timer, bool on, qint64 intervalMs);
    void webPageCame(int timer, const QString &page, const Clock::Arrival &arrival);
    void webPageFailed(int timer);
    Acquisition::ReadingHost &readingHost();
    void installToolsMenu();
    // The calibration entry's tool tip: what it does, or why it is off in this state.
    void sayWhyCalibrationIsOff();
    void installViewMenus();
    // The entry stays disabled until every one of the named commands (windows of other parts of
    // the program) is set too.
    void setCommandNeeds(const QString &entryName, const QStringList &commands);
    // The caption: our own text with the version, then " - [caption]" of a maximised active
    // child, once.
    void ensureCaptionVersion();
    void placeOnScreen();
    void showBoardEntries();
    // Runs start-up steps numbered from `first` under the start-up error trap; false when the user
    // ended the program (Cancel) or the system asked it to end.
    bool runStartUpSteps(int first, const std::vector<std::function<void()>> &steps);
    // The end of a start-up cut short by the system: the loaded settings are saved, the user's
    // decimal separator comes back.
    void endStartUpForShutdown();
    void restoreDecimalSeparator();
    // Runs a command of the table when one is set; false when none is.
    bool runCommand(const QString &name);
    // Unloads the graph window of every loaded slot, each its own step; `pump` lets pending
    // events run after each.
    void addUnloadGraphSteps(std::vector<std::function<void()>> &steps, bool pump);
    // The recording file is the one the data-file connection is open on.
    bool recordFileOpen() const;
    // The log table takes rows (of whichever file the connection is on).
    bool logTableOpen() const;
    void setStartCaption(const QString &text);

    // Wires the playback commands, the speed bar and the playback timer.
    void installPlayback();
    void SetOldPlayGraphSettings();
    // The live parameter counts, kept while a played file's counts stand in for them; put back
    // when the playback ends or its file could not be prepared.
    std::optional<std::pair<std::int16_t, std::int16_t>> mLiveCounts;
    // The PlayBack command on the file the dialog gives, or on `named`.
    void openForPlayback(const std::optional<QString> &named);
    void keepLiveCounts();
    void restoreLiveCounts();
    // Runs a settings command on the live parameter count: while a file plays, the count in use is
    // the file's, which must neither be shown as the settings' nor stored as theirs.
    void withLiveCount(const std::function<void()> &command);
    // The speed box on the toolbar: the toolbar shows and hides it with its action.
    void showSpeedBox(bool shown);
    void SetupPlayBackParam();
    void playbackTick();
    // A playback tick is running (it lets events run, in which a second one must not start).
    bool mPlaybackTickBusy = false;
    // Counts the playbacks opened and started: a tick whose playback was replaced while it let
    // events run draws nothing more.
    quint64 mPlaybackRun = 0;
    // The run whose first row has been drawn: the first row of a run starts its curves afresh.
    quint64 mPlaybackDrawnRun = 0;
    // Stop let go of the played file when its rows were all played: the next tick says the
    // playback ended rather than that it was stopped.
    bool mPlayedToTheEnd = false;
    // The played file let go of, at Stop.
    void releasePlayedFile();
    // The played rows hold no read of the file between the steps of the playback (another copy
    // records into it and copies its log into it meanwhile).
    void letGoOfPlayedRows();
    // The recording file looked after between readings (recordingwatch.cpp): rows that wait for
    // it go in once it takes them (after Stop too), the status bar follows, and a file no longer
    // at its path is said at once, with the offer of another file.
    void installRecordingWatch();
    void watchRecordingFile();
    void offerAnotherRecordingFile(const QString &notice);
    void chooseAnotherRecordingFile();
    // The exit question, with what becomes of the readings waiting for the recording file.
    QString exitQuestion() const;
    // The program ends: recording ends, and what it could not keep is said once (at the next
    // start when no window can say it).
    void endRecordingAtExit();
    // What the end of recording could not keep, said once: in a box, or, when nobody is there to
    // answer one, on the error stream and at the next start.
    void sayAtTheEnd(const QString &said);
    QTimer *mRecordingWatch = nullptr;
    // The playback timeline, shown while a file is open for playback (playbacktimeline.cpp).
    PlaybackTimeline *mTimeline = nullptr;
    void installTimeline();
    void showTimeline(bool shown);
    // The toolbar's recording switch.
    void RecordToDB();
    void recordingOn();
    void recordingOff();
    // The Settings entries whose windows a later part of the program supplies: disabled until then.
    void installSettingsWindows();
    // Pauses (false) or resumes (true) the reading source of the protocol around a dialog.
    void pauseReadingSource(bool resume);
    // The input protocol changed from `previous`: an acquisition connected to the old source
    // stops and its roads close, so no reading of it follows (sourceswitch.cpp).
    void leaveSource(const QString &previous);
    // Acquisition has been connected (Connect) and not stopped since.
    bool acquisitionConnected() const;
    // The display table from the device and formula parameters, as Connect builds it.
    static void fillDisplayParameters();
    // The protocol became "OPC Server": said once, when its link has been built.
    bool mTellOpcInput = false;

    // Runs the list box prepared by `prepare`; false when nothing was chosen or typed.
    bool askList(const std::function<void(class ListInputBox &)> &prepare, int &index, QString &name);

    QMdiArea *m_mdi = nullptr;
    std::optional<QBrush> m_mdiBackground;
    void applyColourScheme();
    QMap<QString, QAction *> m_entries;
    QMap<QString, QMenu *> m_menus;
    QMap<QString, QAction *> m_buttons;
    QMap<QString, std::function<void()>> m_commands;
    QMap<QString, QStringList> m_commandNeeds;
    QPointer<QMdiSubWindow> m_about;
    QLabel *m_panels[4] = {};
    QLabel *mLinkPanel = nullptr;
    QLabel *mRowsWaitingPanel = nullptr;
    StatusPanels *mStatusPanels = nullptr;
    QString mSavedDecimalSeparator;
    bool mConfirmExit = true;
    // What the reading processor asks of this window (readinghost.cpp).
    class ReadingHost;
    std::unique_ptr<ReadingHost> m_readingHost;
    bool m_unloaded = false;
    qint64 mLastDataMs = -1; // on the steady clock; -1 until the first record
    // The link's loss (or a failed reopen) has been reported: the watchdog goes on trying
    // quietly until the link is open again.
    bool mLinkLossReported = false;
    void TDataCom1_Lost(const QString &devicePath);
    void TDataCom1_RecordDropped();
    // Shows the box unless `said` is set already, and sets it.
    static void reportOnce(bool &said, const QString &text);
    // The data link closed or opened with its toolbar pictures; an open link may report its loss again.
    void closeLink();
    void openLink();
    // `why`: the open's error when it failed.
    bool openLinkQuietly(QString *why = nullptr);
    // The serial device at `path` is gone or cannot be opened (`why`, the open's error): named on
    // the links' panel for as long as it lasts; an empty path takes the word back.
    void sayLinkDevice(const QString &path, const QString &why = QString());
    bool m_loaded = false;
    bool mSettingsLoaded = false;
    bool mShutdownRequested = false;
};

// The one main window, while it exists.
extern MainForm *gMainForm;
