#pragma once
// The driver of the maker's acquisition boards. It talks to a board in command mode over a
// serial-port control handed to it, keeps an in-memory copy of the board's channel table and a
// twin of what the board was last known to hold, and sends only the differences.
// Failures are vb::VbError with numbers kBoardErrorBase + n.

#include "platform/vbarray.h"

#include <QString>
#include <cstdint>
#include <functional>

class MSComm;

class CAdc12nCom {
public:
    static constexpr int kBoardErrorBase = -2147221504; // hexadecimal 80040000

    // Every wait of an exchange, in milliseconds. The fixed waits come before the polling; the
    // limits bound the polling that follows, so a silent or unplugged board can't hang anything.
    struct Timing {
        int modeSwitchWaitMs = 3000;   // after the command-mode word and after "r"
        int echoWaitMs = 1000;         // after a command line to a board that echoes
        int commandModeLimitMs = 5000; // for "OK"
        int runModeLimitMs = 5000;     // for 140 bytes of readings
        int commandLimitMs = 3000;     // for the echo, or for the line to fall quiet
        int dumpLineLimitMs = 5000;    // for each line of the channel dump
        int calibrationLimitMs = 5000; // for the calibration reading
    };

    // What a channel-table dump reports as it goes, for a window to show. The window that owns
    // the driver supplies it (frmStatus, through StatusWindowProgress); members left empty show
    // nothing.
    struct DumpProgress {
        std::function<void(float maximum)> begin; // a dump starts: the bar runs 0..maximum, now at 0
        std::function<void(const QString &text)> status;
        std::function<void(float value)> value;
        std::function<void()> end; // the dump is over, whatever its outcome
    };

    CAdc12nCom();
    ~CAdc12nCom();

    Timing timing;
    void SetProgress(DumpProgress progress) { m_progress = std::move(progress); }

    // The board's four-letter command-mode word: setting "KORA2" / "Protocol" /
    // "BoardCommandWord", default "MUPE".
    static QString CommandModeWord();

    std::int16_t SetupComPort(MSComm *ComObj, std::int16_t CommPortNumber, std::int32_t BoudRate, std::int16_t HandShaking);
    void CloseComPort();
    std::int16_t SendMupe();
    std::int16_t SendRun();
    std::int16_t GetChannelsData();
    double GetGain(std::int16_t chanelNumber);
    void SetGain(std::int16_t chanelNumber, double dValue);
    double GetOffset(std::int16_t chanelNumber);
    void SetOffset(std::int16_t chanelNumber, double dValue);
    void SetUpperAlarm(std::int16_t chanelNumber, bool bNewSet, double dValue);
    bool GetUpperAlarm(std::int16_t chanelNumber, double &dValue);
    void SetLowerAlarm(std::int16_t chanelNumber, bool bNewSet, double dValue);
    bool GetLowerAlarm(std::int16_t chanelNumber, double &dValue);
    void delay(std::int16_t NoSeconds);
    std::int16_t SaveDataToBoard();
    bool executCommand(const QString &sCommand);
    void ResetCounter(std::int16_t Channel, std::int16_t Value);
    void ResetToSystemDefault();
    void StartCalibrateChannel(std::int16_t Channel);
    double EndCalibrateChannel();
    void SetDate(double NewDate);

    // State, for the callers that show it.
    bool commandMode() const { return m_CommandMode; }
    bool calibrating() const { return m_Calibrating; }
    bool dataLoaded() const { return m_DataLoaded; }
    bool echoCommands() const { return m_EchoCommands; }
    QString channelLine(int position) const;

private:
    struct Tables {
        vb::VbArray<double> offset, gain, upper, lower;
        vb::VbArray<bool> upperSet, lowerSet;
        void create(int n);
        int size() const { return offset.size(); }
    };
    void endPendingCalibration();
    void ensureCommandMode(const QString &source);
    void checkChannel(const QString &operation, int channel);
    using AlarmValues = vb::VbArray<double> Tables::*;
    using AlarmFlags = vb::VbArray<bool> Tables::*;
    void setAlarm(const QString &operation, int ch, bool bNewSet, double dValue, AlarmValues values, AlarmFlags flags);
    bool getAlarm(const QString &operation, int ch, double &dValue, AlarmValues values, AlarmFlags flags);
    void sendAlarmIfChanged(int i, QChar command, AlarmValues values, AlarmFlags flags);
    // channelLine: the line carries a channel number of the table.
    bool parseChannelLine(const QString &line, Tables &t, int n, bool &echo, bool &channelLine) const;
    // Reads what has arrived (after letting events run) and appends it to text.
    void readInto(QString &text);
    bool readUntilLineEnd(QString &text, const QString &lineEnd, int limitMs);
    void removeLine(QString &text, const QString &lineEnd);
    void openStatus(float maximum);
    void closeStatus();
    void status(const QString &text);
    void progressValue(float value);
    // While a dump waits for the board to change mode, the bar runs with the time waited.
    void connectWaited(qint64 ms);
    void connectWaitOver(qint64 ms);
    std::int16_t dumpChannels();
    [[noreturn]] void raise(int n, const QString &source, const QString &description) const;

    MSComm *m_Comm = nullptr;
    bool m_PortOpen = false;
    bool m_CommandMode = false;
    bool m_Calibrating = false;
    bool m_DataLoaded = false;
    bool m_EchoCommands = false;
    vb::VbArray<QString> m_ChannelLines;
    Tables m_Table;
    Tables m_Board; // the twins
    int m_skipNext = 0; // a line end's second character that had not arrived when its line was removed
    DumpProgress m_progress;
    bool m_showingProgress = false; // between begin and end
    bool m_connecting = false;      // a dump is waiting for command mode
    qint64 m_connectDoneMs = 0, m_connectBudgetMs = 0;
    float m_connectMaximum = 0;
};

// The program's one board driver; null until the main window creates it.
extern CAdc12nCom *gAdc12nCom;
