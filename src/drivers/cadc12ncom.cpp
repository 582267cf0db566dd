/*
 * Talks over a serial port to a data acquisition board that is either in run mode, sending
 * readings, or in command mode, taking one-letter commands. GetChannelsData fetches the board's
 * offsets, gains and alarm limits into two tables: callers edit m_Table through the getters and
 * setters, and SaveDataToBoard sends what differs from m_Board, the values the board is taken to
 * hold. SetupComPort has to come first, and executCommand refuses to send until SendMupe has
 * brought the board into command mode. A calibration stays open between its start and end calls,
 * so other operations end a pending one before they go on. Failures are thrown as VbError or, by
 * the mode switches, returned as -1.
 */
#include "cadc12ncom.h"

#include "platform/fieldnumber.h"
#include "platform/mscomm.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>

CAdc12nCom *gAdc12nCom = nullptr;

namespace {

const QString kCr = QStringLiteral("\r");

QString msg(const char *english, int number) { return getmsg(QString::fromUtf8(english), number); }

// Text a board sends in run mode: printable characters, blanks, TABs and line ends only, with
// at least one line end and one digit. NUL bytes, other control bytes and bytes above 126
// are line noise.
bool looksLikeReadings(const QString &text)
{
    // Both signs are needed: "12.5\t13.0\r\n" passes, while "OK\r" has a line end but no digit and
    // fails, so the answer to a mode command is not taken for readings. One disallowed character
    // anywhere rejects the whole text.
    bool digit = false, lineEnd = false;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'\r' || u == u'\n')
            lineEnd = true;
        else if (u >= u'0' && u <= u'9')
            digit = true;
        else if (u != u'\t' && (u < 32 || u > 126))
            return false;
    }
    return digit && lineEnd;
}

// Pumps pending events once, as the board loops do before each read.
void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

} // namespace

// The arrays run from 0 to n so that a channel number is its own index; the dump fills 1 to n.
void CAdc12nCom::Tables::create(int n)
{
    offset.ReDim(0, n);
    gain.ReDim(0, n);
    upper.ReDim(0, n);
    lower.ReDim(0, n);
    upperSet.ReDim(0, n);
    lowerSet.ReDim(0, n);
}

CAdc12nCom::CAdc12nCom() = default;

CAdc12nCom::~CAdc12nCom() { closeStatus(); }

// The word that switches the board to command mode comes from the settings, "MUPE" when none is
// stored. It is read again at each SendMupe, so a changed setting works from the next switch on.
QString CAdc12nCom::CommandModeWord()
{
    return SettingsStore::GetSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("BoardCommandWord"), QStringLiteral("MUPE"));
}

// Position counts the lines of the last completed dump from 1, not channels: parseChannelLine
// takes the channel from the line's own first field. A position outside the array gives an empty
// string.
QString CAdc12nCom::channelLine(int position) const
{
    return m_ChannelLines.contains(position) ? m_ChannelLines[position] : QString();
}

void CAdc12nCom::raise(int n, const QString &source, const QString &description) const
{
    throw vb::VbError(kBoardErrorBase + n, description, source);
}

// EndCalibrateChannel clears m_Calibrating before it calls SendRun, which comes back here; without
// that order the two would call each other without end.
void CAdc12nCom::endPendingCalibration()
{
    if (m_Calibrating)
        EndCalibrateChannel();
}

// ------------------------------------------------------------------------- port

std::int16_t CAdc12nCom::SetupComPort(MSComm *ComObj, std::int16_t CommPortNumber, std::int32_t BoudRate, std::int16_t HandShaking)
{
    const QString source = msg("SetupComPort", 3);
    if (!ComObj)
        raise(1, source, msg("invalid MSComm is supplied.", 4));
    m_Comm = ComObj;
    endPendingCalibration();
    if (m_Comm->PortOpen())
        m_Comm->setPortOpen(false);
    if (BoudRate != 2400 && BoudRate != 4800 && BoudRate != 9600 && BoudRate != 19200 && BoudRate != 38400)
        raise(3, source, msg("Invalid Boud rate is supplied. Only 2400, 4800, 9600, 19200 and 38400 are supported.", 6));
    if (HandShaking < 0 || HandShaking > 3)
        raise(4, source, msg("Invalid hand shaking is supplied.", 7));
    // Number, settings and buffer size are set while the port is closed, and opening comes last so
    // that it starts with all of them. A rate of 9600 gives "9600,N,8,1": no parity, eight data
    // bits, one stop bit.
    m_Comm->setCommPort(CommPortNumber);
    m_Comm->setSettings(QString::number(BoudRate) + QStringLiteral(",N,8,1"));
    m_Comm->setHandshaking(HandShaking);
    m_Comm->setInBufferSize(2048);
    m_Comm->setPortOpen(true);
    m_PortOpen = true;
    return 0;
}

void CAdc12nCom::CloseComPort()
{
    // Ending a calibration sends characters and waits for a reply, so it has to happen while the
    // port is still open.
    endPendingCalibration();
    if (m_PortOpen && m_Comm && m_Comm->PortOpen()) {
        m_Comm->setPortOpen(false);
        m_PortOpen = false;
    }
}

// Appends what has arrived to text, waiting at most one short interval when there is nothing; text
// may come back unchanged, so callers loop against their own time limit. Pumping events here lets
// other program code run in the middle of a board exchange.
void CAdc12nCom::readInto(QString &text)
{
    pump();
    QString got = m_Comm->Input();
    if (got.isEmpty()) {
        // Nothing yet: sleep until the port (or anything else) has news, without spinning.
        Wait::ForEvents(Wait::kLookMs);
        got = m_Comm->Input();
    }
    // removeLine may have needed one character more than had arrived. The debt is paid here from
    // the next input, so the second half of a split CR LF does not turn up at the head of the
    // following line.
    if (m_skipNext > 0 && !got.isEmpty()) {
        const int n = std::min<int>(m_skipNext, int(got.size()));
        got.remove(0, n);
        m_skipNext -= n;
    }
    text += got;
}

// ------------------------------------------------------------------------- modes

std::int16_t CAdc12nCom::SendMupe()
{
    // Cleared before any check or wait, so a switch that throws or times out never leaves a
    // command mode from earlier standing.
    m_CommandMode = false;
    if (!m_Comm)
        raise(5, msg("SendMupe", 9), msg("Please call 'SetupComPort' before you call this method.", 10));
    if (!m_PortOpen)
        raise(5, msg("SendMupe", 9), msg("Please call 'SetupComPort' before you call this method.", 11));
    // This comes before the command word goes out because ending a calibration sends the board
    // back to run mode, which would undo the switch.
    endPendingCalibration();

    m_Comm->setInBufferCount(0);
    // A skip still owed belonged to the input just thrown away; kept, it would eat the first
    // character of the new reply.
    m_skipNext = 0;
    m_Comm->Output(CommandModeWord() + kCr);
    QElapsedTimer waited;
    waited.start();
    // The condition is never true, so this waits the whole switch time; it is there to move the
    // progress bar meanwhile. The limit for the answer starts only afterwards, so a silent board
    // costs modeSwitchWaitMs plus commandModeLimitMs.
    Wait::Until([&] {
        connectWaited(waited.elapsed());
        return false;
    }, timing.modeSwitchWaitMs);
    QString text;
    QElapsedTimer t;
    t.start();
    for (;;) {
        readInto(text);
        connectWaited(waited.elapsed());
        // The text is gathered over all reads, so an "OK" split between two of them is still
        // found, as is one that follows leftover readings.
        if (text.contains(QLatin1String("OK"))) {
            connectWaitOver(waited.elapsed());
            m_CommandMode = true;
            return 0;
        }
        if (t.elapsed() >= timing.commandModeLimitMs) {
            connectWaitOver(waited.elapsed());
            return -1;
        }
    }
}

std::int16_t CAdc12nCom::SendRun()
{
    if (!m_Comm)
        raise(5, msg("SendRun", 14), msg("Please call 'SetupComPort' before you call this method.", 15));
    if (!m_PortOpen)
        raise(5, msg("SendRun", 14), msg("Please call 'SetupComPort' before you call this method.", 16));
    endPendingCalibration();

    m_Comm->setInBufferCount(0);
    m_skipNext = 0;
    m_Comm->Output(QStringLiteral("r") + kCr);
    QElapsedTimer waited;
    waited.start();
    Wait::Until([&] {
        connectWaited(waited.elapsed());
        return false;
    }, timing.modeSwitchWaitMs);
    // The readings are left in the buffer for the acquisition engine. Line noise is no sign of
    // a running board: the newest 140 bytes must look like readings.
    const bool running = Wait::Until([&] {
        connectWaited(waited.elapsed());
        return m_Comm->InBufferCount() >= 140 && looksLikeReadings(m_Comm->PeekInput().right(140));
    }, timing.runModeLimitMs);
    connectWaitOver(waited.elapsed());
    // A timeout is returned, not thrown, and m_CommandMode keeps the value it had: the board has
    // not shown that it left command mode.
    if (!running)
        return -1;
    m_CommandMode = false;
    return 0;
}

void CAdc12nCom::ensureCommandMode(const QString &source)
{
    // A board that misses the command word is put through run mode and asked once more. Both the
    // failed run switch and the failed second try raise error 6, so a normal return means
    // m_CommandMode is true.
    if (SendMupe() == 0)
        return;
    if (SendRun() != 0)
        raise(6, source, msg("unable to establish communication with the hardware.", 38));
    if (SendMupe() != 0)
        raise(6, source, msg("unable to establish communication with the hardware.", 38));
}

// ------------------------------------------------------------------------- the dump

bool CAdc12nCom::readUntilLineEnd(QString &text, const QString &lineEnd, int limitMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        // The text is looked at before the clock, so a line already in hand is returned even when
        // the time is up. The limit counts from this call, not from the start of the dump.
        if (text.contains(lineEnd))
            return true;
        if (t.elapsed() >= limitMs)
            return false;
        readInto(text);
    }
}

void CAdc12nCom::removeLine(QString &text, const QString &lineEnd)
{
    const qsizetype at = text.indexOf(lineEnd);
    // With no line end in the text a single character is dropped, and nothing at all when the text
    // is empty.
    if (at < 0) {
        text.remove(0, 1);
        return;
    }
    // The line, its line end's first character and exactly one more.
    const qsizetype want = at + 2;
    // With a CR line end, "ab\r" has the end at 2 and wants 4 characters but holds 3, so one is
    // left for readInto to skip. With "\r\n" both characters are already there and nothing is
    // owed.
    if (want > text.size()) {
        m_skipNext = int(want - text.size());
        text.clear();
    } else {
        text.remove(0, want);
    }
}

void CAdc12nCom::openStatus(float maximum)
{
    closeStatus();
    m_showingProgress = true;
    if (m_progress.begin)
        m_progress.begin(maximum);
}

void CAdc12nCom::status(const QString &text)
{
    if (m_showingProgress && m_progress.status)
        m_progress.status(text);
}

void CAdc12nCom::progressValue(float value)
{
    if (m_showingProgress && m_progress.value)
        m_progress.value(value);
}

// Does nothing outside the connecting phase of GetChannelsData, so the mode switches can call it
// wherever they are used. ms is the time of the current switch alone; m_connectDoneMs holds that
// of the switches before it. With 13 channels the maximum is 140, so half the budget used shows
// 70.
void CAdc12nCom::connectWaited(qint64 ms)
{
    if (!m_connecting || m_connectBudgetMs <= 0)
        return;
    const double part = std::min(1.0, double(m_connectDoneMs + ms) / double(m_connectBudgetMs));
    progressValue(float(m_connectMaximum * part));
}

void CAdc12nCom::connectWaitOver(qint64 ms)
{
    if (m_connecting)
        m_connectDoneMs += ms;
}

void CAdc12nCom::closeStatus()
{
    if (!m_showingProgress)
        return;
    // The flag falls before the callback runs, so a closeStatus reached from inside it, or a
    // second one on an error path, does not end the progress twice.
    m_showingProgress = false;
    if (m_progress.end)
        m_progress.end();
}

// Returns 0 with new tables and -1 when command mode cannot be reached; a dump that fails after
// that raises error 12. It runs in three stages: connect, read the lines, then parse them and put
// the result in place.
std::int16_t CAdc12nCom::GetChannelsData()
{
    const int n = gChannelCount;
    const QString lineEnd = gIsTervoHardware ? QStringLiteral("\r\n") : kCr;
    const QString source = msg("GetChannelsData", 18);
    if (!m_Comm)
        raise(5, source, msg("Please call 'SetupComPort' before you call this method.", 19));
    if (!m_PortOpen)
        raise(5, source, msg("Please call 'SetupComPort' before you call this method.", 20));
    endPendingCalibration();

    openStatus(float((n + 1) * 10));
    status(msg("Connecting to hardawre", 21));

    // A board that does not answer takes every wait of the modes in turn: the bar runs with
    // them, so the window shows the program is still trying.
    const int mupeMs = timing.modeSwitchWaitMs + timing.commandModeLimitMs;
    const int runMs = timing.modeSwitchWaitMs + timing.runModeLimitMs;
    m_connecting = true;
    m_connectDoneMs = 0;
    // The longest path is command, run, command, run, each waiting to its limit, hence two of
    // each. When the first run switch fails, the skipped second command try is added as done, so
    // the bar still reaches its end.
    m_connectBudgetMs = 2 * qint64(mupeMs) + 2 * qint64(runMs);
    m_connectMaximum = float((n + 1) * 10);
    try {
        if (SendMupe() != 0) {
            if (SendRun() == 0)
                SendMupe();
            else
                m_connectDoneMs += mupeMs; // the second try is not made
        }
        // The flag stands for both tries, since SendMupe clears it on entry and sets it only on an
        // "OK".
        if (!m_CommandMode) {
            // Back to run mode, still under the window.
            SendRun();
            m_connecting = false;
            closeStatus();
            return -1;
        }
    } catch (...) {
        // A line that went away (the serial control's own error) takes the progress window with it.
        m_connecting = false;
        closeStatus();
        throw;
    }
    m_connecting = false;
    progressValue(0);
    status(msg("Communication with hardware established", 22));
    status(msg("Requesting channels data", 23));

    // The new table is read into fresh tables; the ones in use are replaced only when the dump
    // completes, so a failed dump leaves what the board was last known to hold.
    vb::VbArray<QString> lines(0, n + 1);
    // Sends the board back to run mode before raising; an error on the way is swallowed so that
    // the caller gets the reason for the failed dump. The raise passes through the catch below,
    // whose closeStatus then finds nothing to close.
    const auto fail = [&](const QString &description) {
        try {
            SendRun();
        } catch (...) {
        }
        closeStatus();
        raise(12, source, description);
    };
    try {
        m_Comm->Output(QStringLiteral("p") + kCr);
        QString text;
        bool ok = readUntilLineEnd(text, lineEnd, timing.dumpLineLimitMs);
        // For this protocol the first line is thrown away and the next awaited, and ok then speaks
        // for that second line alone.
        if (gProtocol == ProtocolName::Brixa3) {
            text.clear();
            m_skipNext = 0;
            ok = readUntilLineEnd(text, lineEnd, timing.dumpLineLimitMs);
        }
        // Everything up to and including the LF goes, so the text begins with the CR; when CR is
        // the line end, the removeLine below takes that CR and one character more.
        if (gProtocol == ProtocolName::Brixa4) {
            const qsizetype lfcr = text.indexOf(QLatin1String("\n\r"));
            if (lfcr >= 0)
                text.remove(0, lfcr + 1);
        }
        if (!ok)
            fail(msg("unable to get channels data", 26));
        removeLine(text, lineEnd);
        if (gProtocol != ProtocolName::Brixa3) {
            // Wait for the second line to be whole before removing it, so a reply split across
            // reads is not taken apart in the middle of a line.
            readUntilLineEnd(text, lineEnd, timing.dumpLineLimitMs);
            removeLine(text, lineEnd);
        }
        // Late echoes are dropped at position 1; the whole dump stays bounded however many come.
        QElapsedTimer whole;
        whole.start();
        // With 13 channels the whole dump may take 16 times the limit of one line. Without this
        // bound, echoes that keep arriving at position 1 would restart the count for ever.
        const qint64 wholeLimit = qint64(timing.dumpLineLimitMs) * (n + 3);
        for (int k = 1; k <= n + 1; ++k) {
            if (k >= 2)
                status(msg("Reading input data for channel : ", 27) + QString::number(k - 1));
            if (!readUntilLineEnd(text, lineEnd, timing.dumpLineLimitMs) || whole.elapsed() > wholeLimit) {
                if (k <= n)
                    fail(msg("Unable to get channels data", 26));
                lines[k] = QString();
                try {
                    SendRun();
                } catch (...) {
                }
                closeStatus();
                break;
            }
            QString line = text.left(text.indexOf(lineEnd));
            while (line.startsWith(u' '))
                line.remove(0, 1);
            while (line.endsWith(u' '))
                line.chop(1);
            removeLine(text, lineEnd);
            if (k == 1 && (line.startsWith(u'p') || line.mid(1, 1) == QLatin1String("p"))) {
                progressValue(0);
                // The loop's own step brings k back to 1, so the line after the echo takes
                // position 1.
                k = 0;
                continue;
            }
            lines[k] = line;
            progressValue(float(k * 10));
        }
    } catch (...) {
        // The serial control's own errors (a line that went away) pass on unchanged.
        closeStatus();
        throw;
    }

    Tables fresh;
    fresh.create(n);
    bool echo = false;
    bool anyChannel = false;
    // A line that cannot be converted is passed over without failing the dump; what it had filled
    // before the error stays, and the rest of that channel keeps its initial values. One line with
    // a valid channel number is enough for the table to be accepted.
    for (int k = 1; k <= n + 1; ++k) {
        status(msg("Extracting data for channel : ", 28) + QString::number(k - 1));
        try {
            parseChannelLine(lines[k], fresh, n, echo, anyChannel);
        } catch (...) {
        }
    }
    // A reply of noise alone is no channel table: taking it would zero every channel.
    if (!anyChannel)
        fail(msg("Unable to get channels data", 26));
    closeStatus();
    m_ChannelLines = lines;
    m_EchoCommands = echo;
    // Both tables start out equal, so a save straight after a dump finds no difference and sends
    // no settings.
    m_Table = fresh;
    m_Board = fresh;
    m_DataLoaded = true;
    try {
        SendRun();
    } catch (...) {
    }
    return 0;
}

// Fills one channel as far as the line goes: "3 0.5 1.25 NS 10" gives channel 3 offset 0.5, gain
// 1.25, no upper alarm and a lower alarm of 10. Each field is stored only when another follows it,
// so a line cut off within a number does not leave half of it in offset or gain.
bool CAdc12nCom::parseChannelLine(const QString &line, Tables &t, int n, bool &echo, bool &channelLine) const
{
    QString kept;
    for (const QChar ch : line) {
        // Characters outside this set vanish without leaving a blank, so "0.5V" reads as 0.5. S
        // and N stay because "NS" marks an alarm that is not set.
        if (ch.isDigit() && ch.unicode() < 128)
            kept += ch;
        else if (ch == u'\t' || ch == u' ')
            kept += u' ';
        else if (ch == u'-' || ch == u'.' || ch == u'S' || ch == u'N')
            kept += ch;
    }
    const QStringList f = kept.split(u' ', Qt::SkipEmptyParts);
    // Fields 1 to 4 each need a blank after them; field 5 is the rest of the line.
    if (f.size() < 2)
        return false;
    const int c = vb::CInt(f[0]);
    if (c < 1 || c > n)
        return false;
    channelLine = true;
    if (f.size() < 3)
        return false;
    t.offset[c] = vb::CDbl(f[1]);
    if (f.size() < 4)
        return false;
    t.gain[c] = vb::CDbl(f[2]);
    const auto alarm = [](const QString &field, double &value, bool &set) {
        if (field == QLatin1String("NS")) {
            value = 0;
            set = false;
        } else {
            value = vb::CDbl(field);
            set = true;
        }
    };
    if (f.size() < 5)
        return false;
    alarm(f[3], t.upper[c], t.upperSet[c]);
    alarm(f[4], t.lower[c], t.lowerSet[c]);
    // Seven or more fields on any channel line switch executCommand to waiting for the echo of its
    // commands.
    if (f.size() >= 7)
        echo = true;
    return true;
}

// ------------------------------------------------------------------------- table access

void CAdc12nCom::checkChannel(const QString &operation, int channel)
{
    // The first access to the table fetches it, so even a getter may take the time of a whole dump
    // and throw the errors of the port. Later accesses use what is in memory.
    if (!m_DataLoaded) {
        if (GetChannelsData() != 0)
            raise(8, operation, msg("Unable to get the channels data", 45));
    }
    if (channel < 0 || channel > gChannelCount)
        raise(9, operation, getmsg(QStringLiteral("Invalid channel number should be 1 .. %1 only"), 46).arg(gChannelCount));
    endPendingCalibration();
}

double CAdc12nCom::GetGain(std::int16_t ch)
{
    checkChannel(QStringLiteral("GetGain"), ch);
    return m_Table.gain[ch];
}

void CAdc12nCom::SetGain(std::int16_t ch, double dValue)
{
    checkChannel(QStringLiteral("SetGain"), ch);
    m_Table.gain[ch] = dValue;
}

double CAdc12nCom::GetOffset(std::int16_t ch)
{
    checkChannel(QStringLiteral("GetOffset"), ch);
    return m_Table.offset[ch];
}

void CAdc12nCom::SetOffset(std::int16_t ch, double dValue)
{
    checkChannel(QStringLiteral("SetOffset"), ch);
    m_Table.offset[ch] = dValue;
}

// The upper and the lower alarm are each a value and a set flag, checked and kept alike.
void CAdc12nCom::setAlarm(const QString &operation, int ch, bool bNewSet, double dValue, AlarmValues values,
                          AlarmFlags flags)
{
    checkChannel(operation, ch);
    (m_Table.*flags)[ch] = bNewSet;
    (m_Table.*values)[ch] = dValue;
}

bool CAdc12nCom::getAlarm(const QString &operation, int ch, double &dValue, AlarmValues values, AlarmFlags flags)
{
    checkChannel(operation, ch);
    dValue = (m_Table.*values)[ch];
    return (m_Table.*flags)[ch];
}

void CAdc12nCom::SetUpperAlarm(std::int16_t ch, bool bNewSet, double dValue)
{
    setAlarm(QStringLiteral("SetUpperAlarm"), ch, bNewSet, dValue, &Tables::upper, &Tables::upperSet);
}

bool CAdc12nCom::GetUpperAlarm(std::int16_t ch, double &dValue)
{
    return getAlarm(QStringLiteral("GetUpperAlarm"), ch, dValue, &Tables::upper, &Tables::upperSet);
}

void CAdc12nCom::SetLowerAlarm(std::int16_t ch, bool bNewSet, double dValue)
{
    setAlarm(QStringLiteral("SetLowerAlarm"), ch, bNewSet, dValue, &Tables::lower, &Tables::lowerSet);
}

bool CAdc12nCom::GetLowerAlarm(std::int16_t ch, double &dValue)
{
    return getAlarm(QStringLiteral("GetLowerAlarm"), ch, dValue, &Tables::lower, &Tables::lowerSet);
}

void CAdc12nCom::delay(std::int16_t NoSeconds)
{
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    // The clock counts whole seconds, so a delay of 2 begun at 10.9 ends at 12.0, after 1.1
    // seconds. The limit, here 2100 ms, ends the wait should the system clock be set back; a
    // negative count returns at once.
    Wait::Until([&] { return QDateTime::currentSecsSinceEpoch() - start >= NoSeconds; }, std::max(0, int(NoSeconds)) * 1000 + 100);
}

// ------------------------------------------------------------------------- commands

std::int16_t CAdc12nCom::SaveDataToBoard()
{
    const QString source = msg("SendMupe", 9);
    // Nothing to compare before a dump has made the tables; the board is not touched then.
    if (m_Table.size() == 0 || gChannelCount >= m_Table.size())
        raise(8, QStringLiteral("SaveDataToBoard"), msg("Unable to get the channels data", 45));
    ensureCommandMode(source);
    for (int i = 1; i <= gChannelCount; ++i) {
        const QString ch = QString::number(i);
        // An exact comparison is enough: both tables come from the same dump, so a value differs
        // only where a setter changed it.
        if (m_Table.offset[i] != m_Board.offset[i])
            executCommand(QStringLiteral("o ") + ch + u' ' + vb::PlainDecimal(m_Table.offset[i]));
        if (m_Table.gain[i] != m_Board.gain[i])
            executCommand(QStringLiteral("g ") + ch + u' ' + vb::PlainDecimal(m_Table.gain[i]));
        sendAlarmIfChanged(i, u'u', &Tables::upper, &Tables::upperSet);
        sendAlarmIfChanged(i, u'l', &Tables::lower, &Tables::lowerSet);
    }
    SendRun();
    // Reached only when every command went through. After a throw m_Board keeps its old values, so
    // the next save sends all the differences again.
    m_Board = m_Table;
    return 0;
}

// An alarm goes to the board only when it differs from the board's twin: the lower-case command
// sets it, the upper-case one clears it.
void CAdc12nCom::sendAlarmIfChanged(int i, QChar command, AlarmValues values, AlarmFlags flags)
{
    if ((m_Table.*values)[i] == (m_Board.*values)[i] && (m_Table.*flags)[i] == (m_Board.*flags)[i])
        return;
    const QString ch = QString::number(i);
    // For channel 3 an upper alarm set to 50 goes out as "u 3 50" and a cleared one as "U 3". The
    // value is compared as well as the flag, so a new value on a cleared alarm sends the clearing
    // command again.
    executCommand((m_Table.*flags)[i] ? QString(command) + u' ' + ch + u' ' + vb::PlainDecimal((m_Table.*values)[i])
                                      : QString(command.toUpper()) + u' ' + ch);
}

bool CAdc12nCom::executCommand(const QString &sCommand)
{
    const QString source = msg("executCommand", 47);
    if (!m_CommandMode)
        raise(14, source, msg("You can not run command while the hardware running. Please execute SendMupe befor.", 48));
    endPendingCalibration();

    m_Comm->setInBufferCount(0);
    m_skipNext = 0;
    m_Comm->Output(sCommand + kCr);
    bool ok = false;
    if (m_EchoCommands) {
        Wait::Ms(timing.echoWaitMs);
        QString text;
        // The echo is the command and its CR: "c 5" waits for 4 characters. They are counted, not
        // compared.
        const int want = int(sCommand.size()) + 1;
        ok = Wait::Until(
            [&] {
                if (m_Comm->InBufferCount() > 0)
                    text += m_Comm->Input();
                return text.size() >= want;
            },
            timing.commandLimitMs);
    } else {
        // Read until a read returns nothing; what was read is discarded.
        QElapsedTimer t;
        t.start();
        for (;;) {
            pump();
            if (m_Comm->Input().isEmpty()) {
                ok = true;
                break;
            }
            if (t.elapsed() >= timing.commandLimitMs)
                break;
        }
    }
    if (!ok)
        raise(10, source, msg("Unable to execute [", 49) + sCommand + u']');
    return true;
}

void CAdc12nCom::ResetCounter(std::int16_t Channel, std::int16_t Value)
{
    const QString source = msg("ResetConter", 51);
    endPendingCalibration();
    // Both arguments are checked before the board is contacted, so a refused call does not
    // interrupt its readings.
    if (Channel < gAnalogChannelCount + 1 || Channel > gLastCounterChannel)
        raise(13, source, msg("Invalid channel number : ", 54) + QString::number(Channel) + msg(". Only channels 9 to 13 can be set.", 55));
    if (Value < 0 || Value > 4096)
        raise(11, source, msg("Unable to reset the counter to ", 52) + QString::number(Value) + msg(". Only values must be 0 to 4096 only.", 53));
    ensureCommandMode(msg("SendMupe", 9));
    executCommand(QStringLiteral("i ") + QString::number(Channel) + u' ' + QString::number(Value));
    SendRun();
}

void CAdc12nCom::ResetToSystemDefault()
{
    endPendingCalibration();
    ensureCommandMode(msg("ResetToSystemDefault", 56));
    executCommand(QStringLiteral("s "));
    SendRun();
}

void CAdc12nCom::StartCalibrateChannel(std::int16_t Channel)
{
    const QString source = msg("StartCalibrateChannel", 57);
    endPendingCalibration();
    m_Calibrating = false;
    if (Channel < 1 || Channel > gLastCounterChannel)
        raise(15, source, msg("Invalid channel number. Channel number must be 1 to 13 only.", 58));
    ensureCommandMode(source);
    executCommand(QStringLiteral("c ") + QString::number(Channel));
    // Set only after the command has gone out, because executCommand ends any pending calibration
    // and would end this one. The board is left in command mode on purpose; EndCalibrateChannel
    // returns it to run mode.
    m_Calibrating = true;
}

double CAdc12nCom::EndCalibrateChannel()
{
    const QString source = msg("EndCalibrateChannel", 60);
    if (!m_Calibrating)
        raise(15, source, msg("First you must call 'StartCalibrateChannel' befor calling 'EndCalibrateChannel'", 61));
    // The two keys of a calibration, "k" and "f", are sent without the CR that ends the other
    // commands.
    m_Comm->Output(QStringLiteral("k"));
    QString reply;
    QElapsedTimer t;
    t.start();
    bool ok = false;
    for (;;) {
        readInto(reply);
        // At least 11 characters are needed for the reply to count as complete.
        if (reply.size() > 10) {
            ok = true;
            break;
        }
        if (t.elapsed() >= timing.calibrationLimitMs)
            break;
    }
    m_Comm->Output(QStringLiteral("f"));
    m_Comm->setInBufferCount(0);
    m_skipNext = 0;
    m_Calibrating = false;
    // The board goes back to run mode before the result is judged, so a failed calibration does
    // not leave it stopped.
    SendRun();
    if (!ok)
        raise(16, source, msg("unable to calibrate the channel.", 64));
    QString text = reply;
    // Of "CH5=123.45\r\n" the part "123.45" is kept, between the equals sign and the CR. A reply
    // without an equals sign is read whole.
    const qsizetype eq = text.indexOf(u'=');
    if (eq >= 0) {
        text = text.mid(eq + 1);
        const qsizetype cr = text.indexOf(u'\r');
        if (cr >= 0)
            text = text.left(cr);
    }
    // Read as every field of a reading is read: a reply of noise or text is a failed
    // calibration, never a reading of 0 or of its leading digits.
    const FieldNumber::Reading reading = FieldNumber::Read(text);
    if (reading.kind != FieldNumber::Kind::Number || !std::isfinite(reading.value))
        raise(16, source, msg("unable to calibrate the channel.", 64));
    return reading.value;
}

void CAdc12nCom::SetDate(double NewDate)
{
    ensureCommandMode(msg("SendMupe", 9));
    const QDateTime dt = vb::ToDateTime(NewDate);
    // Qt numbers the days from Monday 1 to Sunday 7; the remainder turns 7 into 0 and leaves the
    // others.
    const int weekday = dt.date().dayOfWeek() % 7; // Sunday = 0
    const QStringList fields{QString::number(weekday),           QString::number(dt.date().day()),
                             QString::number(dt.date().month()), QString::number(dt.date().year()),
                             QString::number(dt.time().hour()),  QString::number(dt.time().minute()),
                             QString::number(dt.time().second())};
    // The fields go out without leading zeros as weekday, day, month, year, hour, minute and
    // second. The capital matters: a small "c" starts a calibration.
    executCommand(QStringLiteral("C ") + fields.join(u' '));
    SendRun();
}
