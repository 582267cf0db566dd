/*
 * Finds out which instrument hangs on which serial port by trying known settings until something
 * recognisable arrives. Run saves the current settings, then works through three phases: listening
 * for lines without handshaking, listening with it, and sending seven requests. The phases work
 * directly on the global settings, which tell the host how to open the port, and report success
 * through gHardwareDetected. A phase starts only while that flag is still false. Cancelling or
 * finding nothing puts the saved settings back; success keeps the probed ones and builds a fresh
 * parameter table, display table and graph from them.
 */
#include "autodetect.h"

#include "drivers/cadc12ncom.h"
#include "platform/dialogs.h"
#include "platform/mscomm.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "recordparsers.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/graphslots.h"
#include "settings/readingtimes.h"
#include "settings/translation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <exception>

namespace AutoDetect {

// Request j - 1 belongs to parameter j, and kNames and kUnits follow the same order: the first
// request goes with "Depth" in "m".
const char *const kProbeRequests[7] = {"N3TE*", "N3TH*", "N5TA*", "N1TA*", "N2TA*", "N4TH*", "N4TE*"};

namespace {

struct Named {
    // The text and the message number go to getmsg together when a name or unit is put in the
    // table.
    const char *text;
    int number;
};
const Named kNames[7] = {{"Depth", 424},      {"Speed", 425},     {"Weight", 426},   {"Pump Pressure", 427},
                         {"Well Head Pressure", 428}, {"Flow Rate", 429}, {"Flow Total", 430}};
const Named kUnits[7] = {{"m", 67},    {"m/min", 431}, {"lbs", 432},     {"psi", 433},
                         {"psi", 433}, {"ltrs/min", 434}, {"ltrs", 435}};

// Everything the command may change, as it was before.
struct Saved {
    // The initialisers copy the globals at the moment a Saved is constructed, so it must exist
    // before the first setting is changed. A setting that the command newly changes needs a member
    // here and a line in restore, or cancelling would leave it altered.
    vb::VbArray<ParameterDefinition> parameters = gParameters, display = gDisplayParameters,
                                     formulaParameters = gFormulaParameters;
    vb::VbArray<QString> formulae = gFormulae;
    std::int16_t numberOfParameters = gNumberOfParameters, numberOfFormulae = gNumberOfFormulae,
                 displayCount = gDisplayParameterCount;
    decltype(gNumberOfCurves) curves = gNumberOfCurves;
    decltype(gGraphParams) graphParams = gGraphParams;
    QString protocol = gProtocol, delimiter = gDelimiter, terminator = gTerminator, parity = gParity,
            stopBits = gStopBits;
    decltype(gBaudRate) baud = gBaudRate;
    decltype(gDataBits) dataBits = gDataBits;
    decltype(gPortNumber) port = gPortNumber;
    decltype(gHandshake) handshake = gHandshake;
    decltype(gTimeOut) timeOut = gTimeOut;
    decltype(gSensitivityCriterion) sensitivity = gSensitivityCriterion;

    void restore() const
    {
        gParameters = parameters;
        gDisplayParameters = display;
        gFormulaParameters = formulaParameters;
        gFormulae = formulae;
        gNumberOfParameters = numberOfParameters;
        gNumberOfFormulae = numberOfFormulae;
        gDisplayParameterCount = displayCount;
        gNumberOfCurves = curves;
        gGraphParams = graphParams;
        gProtocol = protocol;
        gDelimiter = delimiter;
        gTerminator = terminator;
        gParity = parity;
        gStopBits = stopBits;
        gBaudRate = baud;
        gDataBits = dataBits;
        gPortNumber = port;
        gHandshake = handshake;
        gTimeOut = timeOut;
        gSensitivityCriterion = sensitivity;
    }
};

// Errors inside the command are passed over: the command goes on with the next step.
template <class F> void quietly(F &&f)
{
    // Only the rest of `f` is skipped. Variables it captured keep what they had when it failed, so
    // callers judge the outcome by them: an incomplete line or reply simply counts as no answer.
    try {
        f();
    } catch (...) {
    }
}

void closePort(Host &host)
{
    // May be called with no port or with one already closed, as the success path and giveUp do not
    // know which state the probing ended in.
    quietly([&] {
        if (MSComm *p = host.Port(); p && p->PortOpen())
            p->setPortOpen(false);
    });
}

// The next valid port after the current one, no further than COM4; false when there is none.
bool nextPort()
{
    // gPortNumber changes only when a port is found. A current port beyond the limit has no
    // successor: starting from COM6 the loop does not run at all, so that port is the only one its
    // phase tries.
    for (int n = gPortNumber + 1; n <= kLastPort; ++n)
        if (gComPortValid[n]) {
            gPortNumber = std::int16_t(n);
            return true;
        }
    return false;
}

// None stands for every other outcome: time run out, no port, or an error while reading.
enum class Ending { None, CrLf, LfCr };

// One line up to CR LF (or, when `lfCr`, LF CR) within the attempt's time; events do not run.
Ending readLine(Host &host, const QElapsedTimer &attempt, bool lfCr, QString &line)
{
    line.clear();
    quietly([&] {
        MSComm *p = host.Port();
        if (!p)
            return;
        // One character per read, so that the ending is tested after each and nothing of the
        // following line is taken out of the buffer.
        p->setInputLen(1);
        for (;;) {
            if (line.endsWith(QLatin1String("\r\n")) && line.size() >= 2)
                return;
            if (lfCr && line.endsWith(QLatin1String("\n\r")) && line.size() >= 2)
                return;
            // The timer belongs to the caller and is shared by both lines of an attempt: what the
            // first line used up is missing for the second.
            const qint64 left = kAttemptMs - attempt.elapsed();
            if (left <= 0)
                return;
            const QString c = p->Input();
            if (c.isEmpty())
                p->WaitForInput(int(left));
            line += c;
        }
    });
    // The returns above leave only the lambda, so the ending is worked out again here from what
    // was received.
    if (line.size() >= 2 && line.endsWith(QLatin1String("\r\n")))
        return Ending::CrLf;
    if (lfCr && line.size() >= 2 && line.endsWith(QLatin1String("\n\r")))
        return Ending::LfCr;
    return Ending::None;
}

// One attempt of phases A and B: the second line read, cut at CR, its blanks counted.
Ending attemptLines(Host &host, bool lfCr, int &blanks)
{
    QElapsedTimer attempt;
    attempt.start();
    QString line;
    // The port may have been opened in the middle of a line, so the first one is read only to
    // reach a line start; the next call clears it.
    readLine(host, attempt, lfCr, line);
    const Ending ending = readLine(host, attempt, lfCr, line);
    const qsizetype cr = line.indexOf(u'\r');
    if (cr >= 0 && line.size() > 1)
        line.truncate(cr);
    // The blank count becomes the parameter count: a line "12.5 3.0 7.1 " with a blank after each
    // value has three blanks and gives three parameters. Failed attempts set it too, and a later
    // attempt overwrites it.
    blanks = RecordParsers::DelimiterCount(line, QStringLiteral(" "));
    gNumberOfParameters = std::int16_t(blanks);
    return ending;
}

// The command-mode word answered with "OK": one of the maker's boards.
bool answersCommandWord(Host &host)
{
    bool ok = false;
    quietly([&] {
        MSComm *p = host.Port();
        if (!p)
            return;
        // Lines the instrument has been sending on its own are dropped, so that the search for
        // "OK" begins with what arrives after the word.
        p->setInBufferCount(0);
        p->Output(CAdc12nCom::CommandModeWord() + vb::vbCr);
        QCoreApplication::processEvents();
        QString reply;
        QElapsedTimer since;
        since.start();
        while (!reply.contains(QLatin1String("OK")) && since.elapsed() < kOkWaitMs) {
            Wait::Until([&] { return !p->PortOpen() || p->InBufferCount() > 0; }, int(kOkWaitMs - since.elapsed()));
            p->setInputLen(0);
            // Pieces are collected, so an "O" and a "K" that arrive in separate reads still match,
            // as does an "OK" with other data around it.
            reply += p->Input();
        }
        p->Output(QStringLiteral("r ") + vb::vbCr);
        ok = reply.contains(QLatin1String("OK"));
    });
    return ok;
}

void info(const QString &text, int number)
{
    Dialogs::MsgBox(getmsg(text, number), Dialogs::vbOKOnly | Dialogs::vbInformation);
}

// Pumps once and tells whether Cancel was pressed.
bool cancelled()
{
    // The press can be handled only when events run, and line reading does not run them. The flag
    // stays set until the next Run, so a press missed at the end of one phase is found by a later
    // check.
    QCoreApplication::processEvents();
    return gAutoDetectCancel;
}

// Phases A and B walk the ports alike: `recognise` sets gHardwareDetected and gives true for a known
// ending; otherwise the next valid port is tried, until none is left. False when Cancel was pressed.
template <class Recognise> bool walkPorts(Host &host, bool lfCr, int &blanks, Recognise recognise)
{
    // True does not mean found: it is also the result when the ports run out, so the caller has to
    // look at gHardwareDetected. Cancel is tested before that flag, so a press during the
    // recognition message still wins.
    host.EnablePort();
    for (;;) {
        if (!recognise(attemptLines(host, lfCr, blanks))) {
            closePort(host);
            if (!nextPort())
                return true;
            host.EnablePort();
        }
        if (cancelled())
            return false;
        if (gHardwareDetected)
            return true;
    }
}

// Phase C: an instrument that answers the seven requests on 9600 baud.
void answeringInstrument(Host &host)
{
    // These settings replace those of the listening phases and stay in place on success. The
    // terminator is still the CR set in the preparation.
    gProtocol = ProtocolName::SentWhenRequested;
    gPortNumber = 1;
    gDelimiter = QStringLiteral(",");
    gBaudRate = 9600;
    for (int j = 1; j <= 7; ++j)
        gParameters[j].CommandString = QString::fromLatin1(kProbeRequests[j - 1]);
    host.EnablePort();
    for (;;) {
        bool answered = true;
        QString record = vb::DateText(vb::FromDateTime(QDateTime::currentDateTime())) + QLatin1Char(' ') +
                         vb::TimeText(vb::FromDateTime(QDateTime::currentDateTime()));
        for (int j = 1; j <= 7 && answered; ++j) {
            QElapsedTimer request;
            // Started before the pause, so the 210 ms count against the time allowed for the
            // reply.
            request.start();
            Wait::Ms(210);
            QString reply;
            quietly([&] {
                MSComm *p = host.Port();
                if (!p)
                    vb::Raise(MSComm::ErrPortNotOpen);
                // A late reply to the previous request must not be taken for the answer to this
                // one.
                p->setInBufferCount(0);
                p->Output(gParameters[j].CommandString);
                p->setRThreshold(0);
                p->setInputLen(1);
                while (!reply.endsWith(u'\n')) {
                    const qint64 left = kAttemptMs - request.elapsed();
                    if (left <= 0)
                        break;
                    const QString c = p->Input();
                    if (c.isEmpty())
                        p->WaitForInput(int(left));
                    reply += c;
                }
            });
            if (!reply.endsWith(u'\n')) {
                // One silent request rules the port out: if the third gets no complete line,
                // requests four to seven are not sent and the next port is tried.
                answered = false;
                break;
            }
            while (reply.endsWith(u'\r') || reply.endsWith(u'\n'))
                reply.chop(1);
            // A delimiter goes before each reply, so seven plain replies make seven delimiters. A
            // reply that itself contains a comma would make eight, and the port would be refused.
            record += gDelimiter + reply;
        }
        record += gTerminator;
        // An attempt whose replies do not make exactly seven fields is not this instrument.
        if (answered && RecordParsers::DelimiterCount(record, gDelimiter) == 7) {
            gHardwareDetected = true;
            // Probing is over, so the requests of parameters 1 and 7 can be exchanged for those
            // used from now on. fillTable leaves commands, names and units alone for this
            // protocol.
            gParameters[1].CommandString = QStringLiteral("N3VE*");
            gParameters[7].CommandString = QStringLiteral("N4VE*");
            for (int j = 1; j <= 7; ++j) {
                gParameters[j].name = getmsg(QString::fromLatin1(kNames[j - 1].text), kNames[j - 1].number);
                gParameters[j].units = getmsg(QString::fromLatin1(kUnits[j - 1].text), kUnits[j - 1].number);
            }
            info(QStringLiteral("Tervo's hardware version 1 detected"), 436);
            gNumberOfParameters = 7;
            return;
        }
        closePort(host);
        if (!nextPort())
            return;
        host.EnablePort();
    }
}

void fillTable()
{
    const bool requested = gProtocol == ProtocolName::SentWhenRequested;
    for (int j = 1; j <= gNumberOfParameters; ++j) {
        ParameterDefinition &p = gParameters[j];
        p.min = 0;
        p.max = 100;
        p.color = 0;
        p.format = QStringLiteral("#0.000");
        p.GraphVisible = true;
        p.loweralarm = QStringLiteral("None");
        p.upperalarm = QStringLiteral("None");
        p.Gain = 1;
        // Instruments that send on their own were recognised by the shape of their lines only, so
        // they get numbered names such as "Parameter 3", a general unit and no request.
        if (!requested) {
            p.name = getmsg(QStringLiteral("Parameter "), 98) + QString::number(j);
            p.units = getmsg(QStringLiteral("Units"), 140);
            p.CommandString.clear();
        }
    }
    // Copied once the definitions are filled in. FormIndex is set after this, which is why the
    // loop below sets it in both tables.
    for (int j = 1; j <= gNumberOfParameters; ++j)
        gDisplayParameters[j] = gParameters[j];
    // Every graph is emptied first; then the first one takes all parameters, curve j showing
    // parameter j.
    for (int s = gNumberOfCurves.LBound(); s <= gNumberOfCurves.UBound(); ++s)
        gNumberOfCurves[s] = 0;
    for (int j = 1; j <= gNumberOfParameters; ++j) {
        gGraphParams(j, 1) = std::int16_t(j);
        gParameters[j].FormIndex = 1;
        gDisplayParameters[j].FormIndex = 1;
    }
    gNumberOfCurves[1] = gNumberOfParameters;
}

void removeFormulae()
{
    gNumberOfFormulae = 0;
    gFormulaParameters.ReDim(0, 0);
    gFormulae.ReDim(0, 0);
}

} // namespace

void Run(Host &host)
{
    // Has to come before the preparation, which clears the tables and overwrites the settings.
    const Saved saved;
    host.Hourglass(true);
    // Back to the settings and table as they were, the window state "Ready".
    const auto giveUp = [&] {
        // The port is closed while the settings it was probed with still stand; only then do the
        // old ones return.
        closePort(host);
        saved.restore();
        host.SetStatus(getmsg(QStringLiteral("Ready"), 387));
        host.Hourglass(false);
        host.CloseWindow();
    };

    // Preparation.
    for (int i = 1; i <= kMaxParameters; ++i) {
        gParameters[i] = ParameterDefinition();
        gDisplayParameters[i] = ParameterDefinition();
    }
    gNumberOfParameters = 0;
    gAutoDetectCancel = gHardwareDetected = false;
    host.SetStatus(getmsg(QStringLiteral("Automatic hardware detection in progress"), 412));
    quietly([&] { host.CheckSerialPort(); });
    gSensitivityCriterion = 20;
    gTimeOut = 15;
    gProtocol = ProtocolName::Formatted;
    gBaudRate = 19200;
    gParity = QStringLiteral("N");
    gDataBits = 8;
    gStopBits = QStringLiteral("1");
    gDelimiter = QStringLiteral(" ");
    gTerminator = vb::vbCr;
    gPortNumber = 0;
    // Stops at the first valid port. With none, gPortNumber stays 0 and phase A is skipped.
    for (int n = 1; n <= 16 && gPortNumber == 0; ++n)
        if (gComPortValid[n])
            gPortNumber = std::int16_t(n);
    gHandshake = 0;
    host.ShowWindow();
    QCoreApplication::processEvents();

    int blanks = 0;
    // Phase A: formatted lines, no handshaking, on the valid ports.
    if (gPortNumber != 0) {
        const bool goOn = walkPorts(host, true, blanks, [&](Ending ending) {
            if (ending == Ending::CrLf && blanks >= 1) {
                gHardwareDetected = true;
                // Both kinds of instrument end their lines with CR LF, so only the answer to the
                // command word tells them apart. Lines ending in LF CR settle it without asking,
                // and keep the CR terminator from the preparation.
                if (answersCommandWord(host)) {
                    info(QStringLiteral("BRIXA version 4 hardware detected"), 414);
                    gProtocol = ProtocolName::Brixa4;
                } else {
                    info(QStringLiteral("National Oil Well hardware detected"), 413);
                }
                gTerminator = vb::vbCrLf;
                return true;
            }
            if (ending == Ending::LfCr && blanks >= 1) {
                gHardwareDetected = true;
                info(QStringLiteral("National Oil Well hardware detected"), 413);
                return true;
            }
            return false;
        });
        if (!goOn)
            return giveUp();
    }

    // Phase B: RTS/CTS handshaking, from COM1.
    if (!gHardwareDetected) {
        gHandshake = 2;
        gBaudRate = 19200;
        gPortNumber = 1;
        const bool goOn = walkPorts(host, false, blanks, [&](Ending ending) {
            if (ending == Ending::CrLf && blanks >= 1) {
                gHardwareDetected = true;
                info(QStringLiteral("TERVO version 3 hardware detected"), 414);
                gProtocol = ProtocolName::Brixa3;
                return true;
            }
            return false;
        });
        if (!goOn)
            return giveUp();
    }

    // The protocol was set to Formatted in the preparation, so either value here means that a
    // phase has just recognised such a board.
    if (gProtocol == ProtocolName::Brixa3 || gProtocol == ProtocolName::Brixa4)
        quietly([&] { host.MatchParameters(); });
    // Phase C works without handshaking; a board found in phase B keeps it.
    if (!gHardwareDetected)
        gHandshake = 0;
    host.EnablePort();

    // Phase C: an instrument that answers requests.
    if (!gHardwareDetected) {
        answeringInstrument(host);
        if (!gHardwareDetected)
            for (int j = 1; j <= 7; ++j)
                gParameters[j].CommandString.clear();
        // Tested even when phase C has found its instrument: a Cancel pressed meanwhile still
        // restores everything.
        if (cancelled())
            return giveUp();
    }

    if (!gHardwareDetected) {
        Dialogs::MsgBox(getmsg(QStringLiteral("Hardware unknown"), 437), Dialogs::vbOKOnly | Dialogs::vbCritical);
        return giveUp();
    }
    host.SetStatus(getmsg(QStringLiteral("Ready"), 387));
    host.Hourglass(false);
    // From here on nothing is restored. The steps wrapped in quietly fail on their own: a
    // connection that cannot be made still leaves the table filled and the window closed.
    quietly([] { General::SaveParameterCount(); });
    removeFormulae();
    // The probing port is let go: the data link or the reading cycle takes it when reading starts.
    closePort(host);
    quietly([&] { host.Connect(); });
    quietly([] { fillTable(); });
    quietly([&] { host.OpenParametersTable(); });
    host.ShowBoardEntries(gProtocol == ProtocolName::Brixa3 || gProtocol == ProtocolName::Brixa4);
    host.CloseWindow();
}

} // namespace AutoDetect
