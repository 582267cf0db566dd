/*
 * Keeps the program's settings and its templates as text in a settings store and moves them to and
 * from global variables. One table built by settingsTable and sectionKeys names each key with its
 * global, default, conversion rule and the saves that write it; readSettings and writeSettings
 * both walk it, so a key is described once. Reads that fail add to a shared problem list, which
 * the load functions clear first and report at the end. LoadTemplate takes a snapshot before it
 * reads, to restore on an exception. Field splitting, file checks, hardware profiles and the reset
 * of the globals stand beside this.
 */
#include "general.h"

#include "graphgrouping.h"
#include "graphslots.h"
#include "jobtexts.h"
#include "mainwindowlink.h"
#include "readingtimes.h"
#include "translation.h"
#include "wits.h"
#include "witsout.h"

#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <limits>
#include <optional>
#include <vector>

using vb::CStr;

// May stay null: LoadSettings and SaveSettings skip the live import then. resetGlobals only clears
// the pointer and does not delete the object, so whoever installs it keeps it alive for as long as
// it is set.
RegistrySection *gImportLiveSettings = nullptr;

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kPrintGraph = QStringLiteral("PrintGraph");
const QString kProtocol = QStringLiteral("Protocol");
const QString kParameters = QStringLiteral("Parameters");
const QString kPlayback = QStringLiteral("Playback");
const QString kFormulae = QStringLiteral("Formulae");
// The store of the template list alone. The contents of each template lie under a name of their
// own, built by TemplateApplication.
const QString kTemplatesApp = QStringLiteral("KORATemplates");
// The recorder's web server on the rig network, until the user sets another address.
const QString kDefaultDaqAddress = QStringLiteral("192.168.1.10");

} // namespace

// ------------------------------------------------------------------ reader and writer

QString SettingsReader::text(const QString &section, const QString &key, const QString &def) const
{
    // Every typed read comes through here, so a missing key yields the default's text, which then
    // passes the same conversion as a stored text.
    return SettingsStore::GetSetting(m_app, section, key, def);
}

// The reader is const, so the note goes to the shared list and not into the reader. It holds the
// refused text as stored, for the user to recognise.
void SettingsReader::problem(const QString &section, const QString &key, const QString &stored) const
{
    General::SettingsReadProblems().append(QStringLiteral("%1 / %2 (\"%3\")").arg(section, key, stored));
}

namespace {
// Reads a key through a strict conversion; a text it refuses is noted and gives the default.
template <class T, class Convert>
T readConverted(const SettingsReader &r, const QString &section, const QString &key, const QString &defText, T def, Convert convert)
{
    // The text is kept outside the try block because the catch needs it for the note. Only a
    // VbError counts as a refused text; any other exception passes on to the caller.
    const QString t = r.text(section, key, defText);
    try {
        return convert(t);
    } catch (const vb::VbError &) {
        r.problem(section, key, t);
        return def;
    }
}
} // namespace

std::int16_t SettingsReader::int16(const QString &section, const QString &key, std::int16_t def) const
{
    return readConverted(*this, section, key, CStr(def), def, [](const QString &t) { return vb::CInt(t); });
}

std::int32_t SettingsReader::int32(const QString &section, const QString &key, std::int32_t def) const
{
    return readConverted(*this, section, key, CStr(long(def)), def, [](const QString &t) { return vb::CLng(t); });
}

// The fallback is converted to text and back as well, so a missing key and a refused text give
// exactly the same number even if the text form drops some digits.
double SettingsReader::dbl(const QString &section, const QString &key, double def) const
{
    // The default goes through its text, as a stored value would.
    return readConverted(*this, section, key, CStr(def), vb::CDbl(CStr(def)), [](const QString &t) { return vb::CDbl(t); });
}

// Uses the single-precision text form. Through a double, 0.1f would show digits it never had, such
// as 0.10000000149.
float SettingsReader::sng(const QString &section, const QString &key, float def) const
{
    return readConverted(*this, section, key, vb::CStrSng(def), def, [](const QString &t) { return vb::CSng(t); });
}

bool SettingsReader::boolean(const QString &section, const QString &key, bool def) const
{
    return readConverted(*this, section, key, CStr(def), def, [](const QString &t) { return vb::CBool(t); });
}

// The typed writers below turn their value into text with the same functions the reader applies to
// its defaults, so a saved value reads back through the matching conversion.
void SettingsWriter::text(const QString &section, const QString &key, const QString &v) const
{
    SettingsStore::SaveSetting(m_app, section, key, v);
}
void SettingsWriter::int16(const QString &section, const QString &key, std::int16_t v) const { text(section, key, CStr(v)); }
void SettingsWriter::int32(const QString &section, const QString &key, std::int32_t v) const
{
    text(section, key, CStr(long(v)));
}
void SettingsWriter::dbl(const QString &section, const QString &key, double v) const { text(section, key, CStr(v)); }
void SettingsWriter::sng(const QString &section, const QString &key, float v) const { text(section, key, vb::CStrSng(v)); }
void SettingsWriter::boolean(const QString &section, const QString &key, bool v) const { text(section, key, CStr(v)); }

namespace General {

// One list for the whole program, made on first use. The loads and resetGlobals clear it, and
// ReportSettingsReadProblems empties it once its text is built.
QStringList &SettingsReadProblems()
{
    static QStringList problems;
    return problems;
}

void ReportSettingsReadProblems()
{
    QStringList &problems = SettingsReadProblems();
    if (problems.isEmpty())
        return;
    const QString text = getmsg(QStringLiteral("Some settings could not be read and were given their default values:"), 20003) +
                         QLatin1Char('\n') + problems.join(QLatin1Char('\n'));
    // Cleared after the text is built but before the box opens, so a call made while the box is up
    // finds nothing to report twice.
    problems.clear();
    Dialogs::MsgBox(text, Dialogs::vbExclamation);
}

void ReportDamagedStore(const QString &app)
{
    // An empty result means there is nothing to tell, so this may be called after every load.
    const std::optional<SettingsStore::Damage> damage = SettingsStore::TakeDamage(app);
    if (!damage)
        return;
    QString text = getmsg(QStringLiteral("The settings file was damaged. What could be read was kept; the damaged file was saved as:"),
                          20030) +
                   QLatin1Char('\n') + damage->copyFile;
    if (!damage->sections.isEmpty())
        text += QStringLiteral("\n\n") +
                getmsg(QStringLiteral("These sections could not be read in full and take default values for what is missing:"), 20031) +
                QLatin1Char('\n') + damage->sections.join(QStringLiteral(", "));
    Dialogs::MsgBox(text, Dialogs::vbExclamation);
}

// Cleaned so that UseWritableDataFolder can compare it as plain text with a cleaned saved folder.
QString DefaultDataFolder()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/KORA"));
}

namespace {

// The program's folder and the data folder it is installed with, and every folder below them.
bool isProgramFolder(const QString &folder)
{
    const QString own = QCoreApplication::applicationDirPath();
    if (own.isEmpty())
        return false;
    // Canonical paths resolve links and "..", so another spelling of the program's folder is still
    // recognised. A folder that does not exist gives an empty path here and matches nothing.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (const QString &p : {own, own + QStringLiteral("/" KORA_DATA_RELDIR)}) {
        const QString program = QFileInfo(p).canonicalFilePath();
        // The added slash keeps neighbours apart: with the program in /opt/kora, the folder
        // /opt/kora/data matches but /opt/kora2 does not. An empty program path is left out
        // because every absolute path would start with the bare slash.
        if (!program.isEmpty() && (canonical == program || canonical.startsWith(program + QLatin1Char('/'))))
            return true;
    }
    return false;
}

} // namespace

// Works on gLastDir, so it must run after the settings or a template have filled it. A usable
// folder is left alone. An empty one, or one that is already the default, becomes the default
// without a message; one in the program's folder or not writable is replaced and the user is told
// why.
void UseWritableDataFolder()
{
    const QString fallback = DefaultDataFolder();
    const QFileInfo saved(gLastDir);
    QString why;
    if (!gLastDir.isEmpty() && QDir::cleanPath(gLastDir) != fallback) {
        if (isProgramFolder(gLastDir))
            why = getmsg(QStringLiteral("%1 is a folder of the program itself, so data files now go to %2."), 25151);
        else if (!saved.isDir() || !saved.isWritable())
            why = getmsg(QStringLiteral("Data files cannot be written to %1, so they now go to %2."), 25152);
        else
            return;
    }
    // The old folder is needed for the message after gLastDir has been replaced.
    const QString was = gLastDir;
    gLastDir = fallback;
    QDir().mkpath(fallback);
    // Both paths are filled in by a single arg call, so a "%2" that happens to be part of the
    // first path is not taken for a place marker.
    if (!why.isEmpty())
        Dialogs::MsgBox(why.arg(QDir::toNativeSeparators(was), QDir::toNativeSeparators(fallback)), Dialogs::vbExclamation);
}

// ------------------------------------------------------------------ the table of settings

namespace {

// Which stores hold a key, and which saves write it.
enum class Saved {
    Everywhere,    // the settings and every template
    SettingsOnly,  // the settings alone; a template neither holds nor changes it
    TemplatesOnly, // read from both, written by a template save only (the main window writes it into the settings)
    Constant,      // its default is written into the settings; nothing reads it
};

// How a stored text becomes the value beyond its type's strict conversion, which notes a text it
// refuses and gives the default.
enum class Rule {
    Plain,
    Count,            // a count of table entries: beyond 0 to 64 it is noted and gives the default
    SamplingInterval, // out of range (an edited file) it counts as not set, and the data link says so
    ProtocolName,     // the older spelling "formatted" names the formatted protocol
    EmptyIsZero,      // an empty text is 0; any other must be a whole number
    LeadingNumber,    // the leading number of the text, rounded; 0 when there is none
    Required,         // no default: a missing key is noted and gives 0
    ZeroIsOne,        // a stored 0 reads as 1
};

using Ref = std::variant<QString *, std::int16_t *, std::int32_t *, double *, float *, bool *>;

// One key: where it is stored, the global it fills, its default and when it is saved.
struct Key {
    QString section;
    QString key;
    Ref var; // a null pointer of the key's type for a constant
    // Holds the same type as the global behind var. readKey takes it out by that type, and a
    // different one would throw.
    SettingValue def;
    Saved saved;
    Rule rule;
};

// Builds a row from a global. The default is converted to the global's own type and stored
// explicitly as that type: a plain 5 for a 16-bit global is held as a 16-bit 5, which readKey
// needs to get it out again.
template <class T, class D>
Key key(const QString &section, const QString &name, T &var, const D &def, Saved saved = Saved::Everywhere, Rule rule = Rule::Plain)
{
    return {section, name, &var, SettingValue(std::in_place_type<T>, T(def)), saved, rule};
}
template <class T, class D>
Key key(const QString &section, const char *name, T &var, const D &def, Saved saved = Saved::Everywhere, Rule rule = Rule::Plain)
{
    return key(section, QString::fromLatin1(name), var, def, saved, rule);
}

// The null pointer is typed as text so that the visitors still have a type to work with. They skip
// the null when reading or assigning, and valueOf answers with the default instead.
Key constant(const QString &section, const char *name, const QString &text)
{
    return {section, QString::fromLatin1(name), static_cast<QString *>(nullptr), text, Saved::Constant, Rule::Plain};
}

// The numbered sections of the parameter tables, which take their place among the keys.
enum class Sections { Device, Playback, Formula };

using Row = std::variant<Key, Sections>;

// Every setting in the order it is read and written.
std::vector<Row> settingsTable()
{
    constexpr Saved all = Saved::Everywhere, own = Saved::SettingsOnly;
    std::vector<Row> t = {
        key(kGeneral, "CurrentFont", gCurrentFont, QStringLiteral("MS Sans Serif")),
        key(kGeneral, "CompanyLogoFile", gCompanyLogoFile, QString()),
        key(kGeneral, "DefaultDirectory", gLastDir, DefaultDataFolder()),
        key(kGeneral, "SamplingRate", gSamplingRate, 1.0 / 86400.0, all, Rule::SamplingInterval),
        key(kGeneral, "TheTimeOut", gTimeOut, 5),
        key(kGeneral, "SensitivityCriterion", gSensitivityCriterion, 20),
        constant(kGeneral, "intMaxNoParamsInForm", QStringLiteral("64")),
        key(kGeneral, "intFontSize", gFontSize, 10, own),
        key(kGeneral, "MaximumTime", gMaximumTime, QStringLiteral("3600"), own),
        key(kGeneral, "pixelslength", gPixelsLength, QStringLiteral("120"), own),
        key(kGeneral, "pixeldivide", gPixelDivide, QStringLiteral("15"), own),
        key(kGeneral, "CompanyLogoVisible", gCompanyLogoVisible, true, own),
        key(kGeneral, "GraphWindowPlaces", gGraphWindowPlaces, QString()),
        key(kGeneral, "DarkScheme", gDarkScheme, false, own),

        key(kPrintGraph, "LogoInserted", gLogoInserted, false),
        key(kPrintGraph, "TextInserted", gTextInserted, false, own),
        key(kPrintGraph, "PrintGraphText1X", gPrintGraphText1X, 0.0f),
        key(kPrintGraph, "PrintGraphText1Y", gPrintGraphText1Y, 0.0f),
        key(kPrintGraph, "PrintGraphImageX", gPrintGraphImageX, 0.0f),
        key(kPrintGraph, "PrintGraphImageY", gPrintGraphImageY, 0.0f),
        key(kPrintGraph, "PrintGraphImageH", gPrintGraphImageH, 0.0f),
        key(kPrintGraph, "PrintGraphImageW", gPrintGraphImageW, 0.0f),
    };
    // Takes the addresses of entries 1 to 16 of the port list, which must therefore have its full
    // size before the table is built. Entry 0 is not stored.
    for (int n = 1; n <= 16; ++n)
        t.push_back(key(kProtocol, QStringLiteral("Port%1").arg(n), gComPortValid[n], false));
    t.insert(t.end(), {
        key(kProtocol, "PortNumber", gPortNumber, 1),
        key(kProtocol, "BaudRate", gBaudRate, 9600),
        key(kProtocol, "Handshake", gHandshake, 0),
        key(kProtocol, "Parity", gParity, QStringLiteral("N")),
        key(kProtocol, "DataBits", gDataBits, 8),
        key(kProtocol, "StopBits", gStopBits, QStringLiteral("1")),
        key(kProtocol, "Delimiter", gDelimiter, QStringLiteral(" ")),
        key(kProtocol, "Terminator", gTerminator, vb::vbCr),
        key(kProtocol, "SerialData", gProtocol, ProtocolName::Formatted, all, Rule::ProtocolName),
        key(kProtocol, "FormattedLineLength", gFormattedLineLength, 0),
        key(kProtocol, "daqIPAddress", gDaqAddress, kDefaultDaqAddress, own),
        key(kProtocol, "daqHTML", gDaqPage, QStringLiteral("pens.htm"), own),
        key(kProtocol, "WitsTransport", gWitsTransport, std::int16_t(Wits::Serial), own),
        key(kProtocol, "WitsHost", gWitsHost, Wits::kDefaultHost, own),
        key(kProtocol, "WitsPort", gWitsPort, std::int32_t(Wits::kDefaultPort), own),
        key(kProtocol, "WitsNullValue", gWitsNullValue, Wits::kDefaultNullValue, own),
        key(kProtocol, "WitsHoldSeconds", gWitsHoldSeconds, std::int32_t(Wits::kDefaultHoldSeconds), own),
        key(kProtocol, "WitsHeartbeat", gWitsHeartbeatText, QString(), own),
        key(kProtocol, "WitsReadingRecord", gWitsReadingRecord, std::int16_t(1), own),
        key(kProtocol, "WitsHeartbeatSeconds", gWitsHeartbeatSeconds, std::int32_t(0), own),
        key(kProtocol, "WitsOutOn", gWitsOutOn, false, own),
        key(kProtocol, "WitsOutSerialOn", gWitsOutSerialOn, false, own),
        key(kProtocol, "WitsOutPortNumber", gWitsOutPortNumber, std::int16_t(2), own),
        key(kProtocol, "WitsOutSerialSettings", gWitsOutSerialSettings, WitsOut::kDefaultSerialSettings, own),
        key(kProtocol, "WitsOutTcpOn", gWitsOutTcpOn, false, own),
        key(kProtocol, "WitsOutListenHost", gWitsOutListenHost, WitsOut::kDefaultListenHost, own),
        key(kProtocol, "WitsOutListenPort", gWitsOutListenPort, std::int32_t(WitsOut::kDefaultListenPort), own),
        key(kProtocol, "WitsOutItems", gWitsOutItems, QString(), own),
        key(kProtocol, "WitsOutMaxClients", gWitsOutMaxClients, std::int32_t(WitsOut::kDefaultMaxClients), own),
        key(kProtocol, "WitsOutMaxClientsPerAddress", gWitsOutMaxClientsPerAddress, std::int32_t(WitsOut::kDefaultMaxClientsPerAddress), own),
        key(kProtocol, "ModbusHost", gModbusHost, QStringLiteral("127.0.0.1"), own),
        key(kProtocol, "ModbusPort", gModbusPort, 502, own),
        key(kProtocol, "ModbusUnitId", gModbusUnitId, 1, own),

        key(kParameters, "NumberOfParameters", gNumberOfParameters, 1, Saved::TemplatesOnly, Rule::Count),
        Sections::Device,
        key(kPlayback, "PlaybackSpeed", gPlaybackSpeed, 1),
        key(kPlayback, "FirstDataLine", gPlaybackFirstDataLine, 1),
        key(kPlayback, "PlayBackNoOfFields", gPlaybackNoOfFields, 1),
        key(kPlayback, "PlaybackDelimiter", gPlaybackDelimiter, QString()),
        Sections::Playback,
        key(kFormulae, "NumberOfFormulae", gNumberOfFormulae, 0, all, Rule::Count),
        Sections::Formula,
    });
    return t;
}

// Section numbers count from 1, so device 3 is "Parameter3", playback 3 is "PlaybackParameter3"
// and formula 3 is "Formula3". LoadTemplate uses the same names to look for the playback sections.
QString sectionName(Sections kind, int index)
{
    switch (kind) {
    case Sections::Device:
        return QStringLiteral("Parameter%1").arg(index);
    case Sections::Playback:
        return QStringLiteral("PlaybackParameter%1").arg(index);
    case Sections::Formula:
        break;
    }
    return QStringLiteral("Formula%1").arg(index);
}

// The keys of one numbered section, in the entry `index` of its table. The main load turns a
// device Gain or SmoothValue of 0 into 1, and gives a formula no wrapping by default.
std::vector<Key> sectionKeys(Sections kind, int index, bool mainLoad)
{
    const QString s = sectionName(kind, index);
    const QString idx = QString::number(index);
    const bool formula = kind == Sections::Formula;
    constexpr Saved all = Saved::Everywhere;
    ParameterDefinition &p =
        kind == Sections::Device ? gParameters[index] : kind == Sections::Playback ? gPlaybackParameters[index] : gFormulaParameters[index];
    std::vector<Key> k;
    if (formula)
        k.push_back(key(s, "Formula", gFormulae[index], QString()));
    k.insert(k.end(), {
        key(s, "name", p.name, formula ? getmsg(QStringLiteral("Additional Parameter "), 214) + idx : QStringLiteral("Parameter ") + idx),
        key(s, "units", p.units, getmsg(QStringLiteral("Units"), 140)),
        key(s, "min", p.min, 0.0),
        key(s, "max", p.max, 100.0),
        key(s, "color", p.color, 0, all, Rule::EmptyIsZero),
        key(s, "format", p.format, QStringLiteral("#0.0000")),
    });
    // The three kinds treat a missing FormIndex differently: a device takes its own number, a
    // playback parameter takes 0, and a formula takes 0 with a note for the user.
    switch (kind) {
    case Sections::Device:
        k.push_back(key(s, "FormIndex", p.FormIndex, index));
        break;
    case Sections::Playback:
        k.push_back(key(s, "FormIndex", p.FormIndex, 0, all, Rule::LeadingNumber));
        break;
    case Sections::Formula:
        // A formula section without it is reported and draws in no graph window.
        k.push_back(key(s, "FormIndex", p.FormIndex, 0, all, Rule::Required));
        break;
    }
    // Only the settings load of a device section turns 0 into 1. A template load uses the plain
    // rule, so a 0 stored in a template stays 0.
    const Rule zeroIsOne = kind == Sections::Device && mainLoad ? Rule::ZeroIsOne : Rule::Plain;
    // Formulas store their visibility under a different key name from the other two kinds.
    // Renaming either key would make existing stores fall back to the default of true.
    k.insert(k.end(), {
        key(s, formula ? "visible" : "GraphVisible", p.GraphVisible, true),
        key(s, "CommandString", p.CommandString, QString()),
        key(s, "loweralarm", p.loweralarm, QStringLiteral("None")),
        key(s, "upperalarm", p.upperalarm, QStringLiteral("None")),
        key(s, "ResetCommand", p.ResetCommand, QString()),
        key(s, "Gain", p.Gain, 1.0, all, zeroIsOne),
        key(s, "Offset", p.Offset, 0.0),
        key(s, "Wrapping", p.Wrapping, !formula || !mainLoad),
    });
    if (kind == Sections::Device) {
        k.push_back(key(s, "SmoothValue", gSmoothValue[index], 1, all, zeroIsOne));
        k.push_back(key(s, "WitsItem", gWitsItem[index], QString()));
    }
    return k;
}

// Device and playback sections are handled for the full table, whatever number of parameters is in
// use. The formula count is read at the time of the call, so during a load it must already have
// been read.
int sectionCount(Sections kind) { return kind == Sections::Formula ? gNumberOfFormulae : kMaxParameters; }

// ------------------------------------------------------------------ reading and writing one key

QString readValue(const SettingsReader &r, const Key &k, const QString &def)
{
    const QString t = r.text(k.section, k.key, def);
    if (k.rule == Rule::ProtocolName && t == QLatin1String("formatted"))
        return ProtocolName::Formatted;
    return t;
}

std::int16_t readValue(const SettingsReader &r, const Key &k, std::int16_t def)
{
    // Val takes the number at the start of the text, so "3 abc" gives 3. A missing key is read as
    // an empty text and gives 0; a number that CInt refuses is noted and gives the default.
    if (k.rule == Rule::LeadingNumber) {
        const QString t = r.text(k.section, k.key, QString());
        try {
            return vb::CInt(vb::Val(t));
        } catch (const vb::VbError &) {
            r.problem(k.section, k.key, t);
            return def;
        }
    }
    // The store is asked first because r.int16 would silently put the default in place of a
    // missing key. A key that is present goes on to the ordinary conversion.
    if (k.rule == Rule::Required && !SettingsStore::KeyExists(r.app(), k.section, k.key)) {
        r.problem(k.section, k.key, QString());
        return def;
    }
    std::int16_t v = r.int16(k.section, k.key, def);
    // The formula count sizes tables and bounds loops, so it must be in range before it reaches
    // the global. With a limit of 64, a stored 70 is noted and the default is used.
    if (k.rule == Rule::Count && (v < 0 || v > kMaxParameters)) {
        r.problem(k.section, k.key, CStr(v));
        v = def;
    }
    // Only an exact 0 is changed; a negative number stays as it was stored.
    if (k.rule == Rule::ZeroIsOne && v == 0)
        v = 1;
    return v;
}

std::int32_t readValue(const SettingsReader &r, const Key &k, std::int32_t def)
{
    // Without this rule an empty text would go to the strict conversion. With it, an empty stored
    // text is 0 without a note, while a missing key still gives the default.
    if (k.rule != Rule::EmptyIsZero)
        return r.int32(k.section, k.key, def);
    const QString t = r.text(k.section, k.key, CStr(long(def)));
    if (t.isEmpty())
        return 0;
    try {
        return vb::CLng(t);
    } catch (const vb::VbError &) {
        r.problem(k.section, k.key, t);
        return def;
    }
}

double readValue(const SettingsReader &r, const Key &k, double def)
{
    double v = r.dbl(k.section, k.key, def);
    // Set to 0 without an entry in the problem list. An interval of 10 days, for example, comes to
    // 864000 seconds, and times 3000 that is 2592000000, beyond the largest int, so it reads as 0.
    if (k.rule == Rule::SamplingInterval && !SamplingRateInRange(v))
        v = 0;
    if (k.rule == Rule::ZeroIsOne && v == 0)
        v = 1;
    return v;
}

float readValue(const SettingsReader &r, const Key &k, float def) { return r.sng(k.section, k.key, def); }
bool readValue(const SettingsReader &r, const Key &k, bool def) { return r.boolean(k.section, k.key, def); }

// These overloads let writeKey visit a value of whatever type it holds and reach the writer method
// for that type.
void writeValue(const SettingsWriter &w, const Key &k, const QString &v) { w.text(k.section, k.key, v); }
void writeValue(const SettingsWriter &w, const Key &k, std::int16_t v) { w.int16(k.section, k.key, v); }
void writeValue(const SettingsWriter &w, const Key &k, std::int32_t v) { w.int32(k.section, k.key, v); }
void writeValue(const SettingsWriter &w, const Key &k, double v) { w.dbl(k.section, k.key, v); }
void writeValue(const SettingsWriter &w, const Key &k, float v) { w.sng(k.section, k.key, v); }
void writeValue(const SettingsWriter &w, const Key &k, bool v) { w.boolean(k.section, k.key, v); }

// The global's value, or the default of a constant.
SettingValue valueOf(const Key &k)
{
    return std::visit(
        [&](auto *var) {
            using T = std::remove_pointer_t<decltype(var)>;
            return var ? SettingValue(std::in_place_type<T>, *var) : k.def;
        },
        k.var);
}

void assign(const Key &k, const SettingValue &v)
{
    std::visit(
        [&](auto *var) {
            using T = std::remove_pointer_t<decltype(var)>;
            // The value must hold the type of the global, or std::get throws. That holds for
            // snapshots because they are made from the same list of keys.
            if (var)
                *var = std::get<T>(v);
        },
        k.var);
}

void readKey(const SettingsReader &r, const Key &k)
{
    // The visit fixes the type from the pointer, takes the default out as that type and so selects
    // the readValue overload that applies the key's rule.
    std::visit(
        [&](auto *var) {
            using T = std::remove_pointer_t<decltype(var)>;
            if (var)
                *var = readValue(r, k, std::get<T>(k.def));
        },
        k.var);
}

void writeKey(const SettingsWriter &w, const Key &k)
{
    std::visit([&](const auto &v) { writeValue(w, k, v); }, valueOf(k));
}

// ------------------------------------------------------------------ the whole table

// The program's own settings, or a template.
enum class Store { Settings, Template };

// A constant is refused for both stores. A key of the settings alone is skipped for a template, so
// loading a template leaves its global unchanged.
bool reads(Saved saved, Store store)
{
    return saved == Saved::Everywhere || saved == Saved::TemplatesOnly || (saved == Saved::SettingsOnly && store == Store::Settings);
}

// The counterpart of reads, and different for two cases: TemplatesOnly is read from both stores
// but written to a template only, and a constant is written to the settings although it is not
// read.
bool writes(Saved saved, Store store)
{
    switch (saved) {
    case Saved::Everywhere:
        return true;
    case Saved::TemplatesOnly:
        return store == Store::Template;
    case Saved::SettingsOnly:
    case Saved::Constant:
        break;
    }
    return store == Store::Settings;
}

// A name or units still at its English default (stored by a run in English, or never stored)
// reads in the user's language; what the user typed stays as it is.
void defaultsInLanguage(Sections kind, int index)
{
    if (kind == Sections::Playback)
        return;
    const bool formula = kind == Sections::Formula;
    ParameterDefinition &p = formula ? gFormulaParameters[index] : gParameters[index];
    const QString english = formula ? QStringLiteral("Additional Parameter ") : QStringLiteral("Parameter ");
    const QString number = QString::number(index);
    if (p.name == english + number)
        p.name = getmsg(english, formula ? 214 : 98) + number;
    if (p.units == QLatin1String("Units"))
        p.units = getmsg(p.units, 140);
}

void readSettings(const SettingsReader &r, Store store)
{
    const bool mainLoad = store == Store::Settings;
    // The rows are taken in order, so the formula count is in its global before the formula row is
    // reached.
    for (const Row &row : settingsTable()) {
        if (const Key *k = std::get_if<Key>(&row)) {
            if (reads(k->saved, store))
                readKey(r, *k);
            continue;
        }
        const Sections kind = std::get<Sections>(row);
        // Must come before sectionKeys, which takes addresses inside these tables. The statistics
        // are reset from entry 0 on, though the stored sections begin at 1.
        if (kind == Sections::Formula) {
            // The formula tables take the size just read.
            gFormulae.ReDim(0, gNumberOfFormulae);
            gFormulaParameters.ReDim(0, gNumberOfFormulae);
            for (int i = 0; i <= gNumberOfFormulae; ++i)
                gFormulaParameters[i].resetStatistics();
        }
        for (int i = 1; i <= sectionCount(kind); ++i) {
            for (const Key &k : sectionKeys(kind, i, mainLoad))
                readKey(r, k);
            defaultsInLanguage(kind, i);
        }
    }
}

void writeSettings(const SettingsWriter &w, Store store)
{
    for (const Row &row : settingsTable()) {
        if (const Key *k = std::get_if<Key>(&row)) {
            if (writes(k->saved, store))
                writeKey(w, *k);
            continue;
        }
        const Sections kind = std::get<Sections>(row);
        // Numbered sections go to both stores without a check of writes, as their keys are all
        // saved everywhere. With two formulas in use, only Formula1 and Formula2 are written; a
        // Formula3 stored earlier is not touched here, and the stored count keeps a later load
        // from reading it.
        for (int i = 1; i <= sectionCount(kind); ++i)
            for (const Key &k : sectionKeys(kind, i, store == Store::Settings))
                writeKey(w, k);
    }
}

// The keys of the table that fill a global (the parameter tables are copied whole).
std::vector<Key> globalKeys()
{
    std::vector<Key> keys;
    for (const Row &row : settingsTable())
        if (const Key *k = std::get_if<Key>(&row); k && k->saved != Saved::Constant)
            keys.push_back(*k);
    return keys;
}

// The parameter tables of the snapshot with their globals.
template <class Snapshot, class F>
void eachTable(Snapshot &s, F f)
{
    f(s.parameters, gParameters);
    f(s.smoothValue, gSmoothValue);
    f(s.playbackParameters, gPlaybackParameters);
    f(s.formulaParameters, gFormulaParameters);
    f(s.formulae, gFormulae);
}

} // namespace

SettingsSnapshot CaptureSettings()
{
    SettingsSnapshot s;
    // The name beside each value is a label; RestoreSettings goes by position and does not look at
    // it.
    for (const Key &k : globalKeys())
        s.keys.push_back({k.section + QStringLiteral(" / ") + k.key, valueOf(k)});
    eachTable(s, [](auto &copy, const auto &global) { copy = global; });
    return s;
}

void RestoreSettings(const SettingsSnapshot &s)
{
    const std::vector<Key> keys = globalKeys();
    // The i-th value belongs to the i-th key, which holds because both lists come from globalKeys.
    // The formula count returns with the keys and the formula tables return whole below, so their
    // sizes agree again.
    for (std::size_t i = 0; i < keys.size() && i < s.keys.size(); ++i)
        assign(keys[i], s.keys[i].value);
    eachTable(s, [](const auto &copy, auto &global) { global = copy; });
}

// The problem list is cleared before the first read, because the settings and the template list
// both add to it. The messages wait until the reading is done, and the data folder is checked last
// since it depends on the folder just loaded.
void LoadSettings()
{
    SettingsReadProblems().clear();
    readSettings(SettingsReader(kSettingsApp), Store::Settings);
    LoadTemplateList();
    if (gImportLiveSettings)
        gImportLiveSettings->LoadFromRegistry();
    ReportDamagedStore(kSettingsApp);
    ReportDamagedStore(kTemplatesApp);
    ReportSettingsReadProblems();
    UseWritableDataFolder();
}

void SaveSettings()
{
    writeSettings(SettingsWriter(kSettingsApp), Store::Settings);
    SaveTemplateList();
    if (gImportLiveSettings)
        gImportLiveSettings->SaveToRegistory();
    // Comes last so that it covers the settings, the template list and whatever the live import
    // has written.
    SettingsStore::Flush();
}

// Stores the one count that SaveSettings leaves out, since its key is marked TemplatesOnly. It
// writes the single key and does not flush the store.
void SaveParameterCount()
{
    SettingsStore::SaveSetting(kSettingsApp, kParameters, QStringLiteral("NumberOfParameters"), QString::number(gNumberOfParameters));
}

// A template named "Daily" is stored under "KORA~Daily". Saving, loading and the existence check
// must all build the name here, or they would look in different places.
QString TemplateApplication(const QString &name)
{
    // "~" is in no name of the program's own, so no template can reach "KORA2" or "KORATemplates";
    // the store turns every other character that could leave its folder into a code.
    return QStringLiteral("KORA~") + name;
}

// Writes the template's contents only. The name is not added to the template list, which
// SaveTemplateList stores separately.
void SaveTemplate(const QString &name)
{
    writeSettings(SettingsWriter(TemplateApplication(name)), Store::Template);
    SettingsStore::Flush();
}

void LoadTemplate(const QString &name)
{
    const QString app = TemplateApplication(name);
    // Checked before anything is changed, so an unknown name raises an error with the globals and
    // the problem list as they were.
    if (!SettingsStore::ApplicationExists(app))
        vb::Raise(vb::ErrFileNotFound, getmsg(QStringLiteral("The settings template was not found: "), 20004) + name);
    // Read into the globals, but put everything back if the template turns out to be damaged.
    const SettingsSnapshot before = CaptureSettings();
    SettingsReadProblems().clear();
    try {
        // A template save writes FormIndex for every playback section, so one that is missing
        // means the template is incomplete. The check runs ahead of readSettings because that
        // would quietly fill the gap with a default.
        for (int i = 1; i <= kMaxParameters; ++i) {
            const QString section = sectionName(Sections::Playback, i);
            if (!SettingsStore::KeyExists(app, section, QStringLiteral("FormIndex")))
                vb::Raise(vb::ErrTypeMismatch, getmsg(QStringLiteral("The settings template is damaged: "), 20005) + name +
                                                   QStringLiteral(" (") + section + QStringLiteral(" / FormIndex)"));
        }
        readSettings(SettingsReader(app), Store::Template);
    } catch (...) {
        // The notes of the abandoned load are dropped along with its values, so they cannot turn
        // up in a later report. The exception then goes on to the caller, who has to tell the
        // user.
        RestoreSettings(before);
        SettingsReadProblems().clear();
        throw;
    }
    ReportDamagedStore(app);
    ReportSettingsReadProblems();
    UseWritableDataFolder();
}

void LoadTemplateList()
{
    const SettingsReader r(kTemplatesApp);
    std::int16_t n = r.int16(kGeneral, QStringLiteral("NumberOfTemplates"), 0);
    // A negative count would be no valid size for the name table, so it is noted like any other
    // unreadable setting and the list is empty.
    if (n < 0) {
        r.problem(kGeneral, QStringLiteral("NumberOfTemplates"), CStr(n));
        n = 0;
    }
    gNumberOfTemplates = n;
    // Names count from 1 and entry 0 is unused. A name missing from the store becomes an empty
    // text, so the later ones keep their numbers.
    gTemplateNames.ReDim(0, n);
    for (int i = 1; i <= n; ++i)
        gTemplateNames[i] = r.text(kGeneral, QStringLiteral("TheTemplateName%1").arg(i), QString());
}

// Does not flush; SaveSettings does that after calling it. The name table must reach at least to
// gNumberOfTemplates.
void SaveTemplateList()
{
    const SettingsWriter w(kTemplatesApp);
    w.int16(kGeneral, QStringLiteral("NumberOfTemplates"), gNumberOfTemplates);
    for (int i = 1; i <= gNumberOfTemplates; ++i)
        w.text(kGeneral, QStringLiteral("TheTemplateName%1").arg(i), gTemplateNames[i]);
}

// Has to run after gProtocol is set. For a protocol in the table it replaces the serial settings,
// whether loaded or chosen, with the fixed ones of that hardware.
void SetHardwareProfile()
{
    struct Profile {
        const QString *name;
        std::int16_t channels, analog, lastCounter, handshake;
    };
    static const Profile profiles[] = {
        {&ProtocolName::Brixa3, 18, 8, 13, 2}, {&ProtocolName::Brixa4, 18, 8, 13, 0}, {&ProtocolName::Brixa5, 22, 8, 13, 0},
        {&ProtocolName::NuvoA, 4, 2, 3, 0},    {&ProtocolName::NuvoB, 10, 4, 7, 0},
    };
    // Older names are changed to the present ones first, because the loop below compares only with
    // those. The change is made in the global, so the next save stores the present name.
    if (gProtocol == QLatin1String("tervo version 3"))
        gProtocol = ProtocolName::Brixa3;
    else if (gProtocol == QLatin1String("tervo version 4"))
        gProtocol = ProtocolName::Brixa4;

    for (const Profile &p : profiles) {
        if (gProtocol != *p.name)
            continue;
        gChannelCount = p.channels;
        gAnalogChannelCount = p.analog;
        gLastCounterChannel = p.lastCounter;
        gHandshake = p.handshake;
        gBaudRate = 19200;
        gIsTervoHardware = true;
        gParity = QStringLiteral("N");
        gDataBits = 8;
        gStopBits = QStringLiteral("1");
        gDelimiter = QStringLiteral(" ");
        gTerminator = vb::vbCrLf;
        // Sized from the channel count set just above, so a profile of 18 channels gives the
        // bounds 18 and 5.
        gHardwareSettingsTable.ReDim(gChannelCount, 5);
        return;
    }
    // Reached when no profile matches. Only this flag changes; the serial settings, the channel
    // counts and the table keep their values.
    gIsTervoHardware = false;
}

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    try {
        const QFileInfo fi(path);
        const QString name = fi.fileName();
        if (name.contains(u'*') || name.contains(u'?')) {
            const QDir dir = fi.dir();
            return !dir.entryList(QStringList{name}, QDir::Files | QDir::NoDotAndDotDot).isEmpty();
        }
        return fi.isFile() && !fi.isHidden();
    } catch (...) {
        return false;
    }
}

// Cuts one field from the text and moves position on. Start with position 0 and repeat until it is
// 0 again: "ab cd" with a blank gives "ab" and position 3, then "cd" and position 0. The result is
// a view into the text and is valid only as long as the text is.
QStringView NextFieldView(QStringView text, QStringView delimiter, std::int16_t &position)
{
    const qsizetype start = position + 1; // first character searched, counted from 1
    qsizetype p = 0;
    // After a trailing delimiter, position equals the length of the text. The search is then
    // skipped, the last field is empty and position returns to 0.
    if (!delimiter.isEmpty() && start >= 1 && start <= text.size()) {
        qsizetype idx = -1;
        if (delimiter.size() == 1) {
            // The usual one-character delimiter, a few characters on: a plain loop beats the
            // general search's set-up.
            const QChar d = delimiter.front();
            for (qsizetype k = start - 1; k < text.size(); ++k)
                if (text[k] == d) {
                    idx = k;
                    break;
                }
        } else {
            idx = text.indexOf(delimiter, start - 1, Qt::CaseSensitive);
        }
        // Counted from 1, so that 0 can mean "not found". The same number is also the zero-based
        // index of the character after a one-character delimiter, which is why it can serve as the
        // next position.
        p = idx < 0 ? 0 : idx + 1;
    }
    // The position is a 16-bit number. The error is raised before position is assigned, so the
    // caller's value is still the old one.
    if (p > 32767)
        vb::Raise(vb::ErrOverflow);
    QStringView field;
    // In "a,,b" the second call has position 2 and finds the delimiter at 3, so the length is 3 -
    // 1 - 2 = 0 and the field between the two commas is empty.
    if (p >= 2) {
        // The delimiter is found at or after position, so the field never starts past it.
        field = text.sliced(position, p - 1 - position);
    } else if (position >= 0 && position < text.size()) {
        field = text.sliced(position);
    }
    position = std::int16_t(p);
    return field;
}

// Returns a copy of the field, for callers that keep it longer than the text it was cut from.
QString NextField(const QString &text, const QString &delimiter, std::int16_t &position)
{
    return NextFieldView(text, delimiter, position).toString();
}

// Puts the globals into an empty state, not to their defaults: numbers become 0, texts empty and
// switches false. The defaults of the table arrive only with LoadSettings.
void resetGlobals()
{
    // The table reaches into the port list, so it needs its full size first.
    gComPortValid.ReDim(0, 16);
    for (const Key &k : globalKeys())
        std::visit([&](auto *var) { *var = std::remove_pointer_t<decltype(var)>(); }, k.var);
    gCurrentLanguage.clear();
    gJobTexts = {};
    gNumberOfTemplates = 0;
    gTemplateNames.ReDim(0, 0);
    gChannelCount = gAnalogChannelCount = gLastCounterChannel = 0;
    gIsTervoHardware = false;
    gHardwareSettingsTable = vb::VbArray2<QVariant>();

    // The tables get their full size here because sectionKeys and the loads index them up to
    // kMaxParameters without sizing them first. The formula tables begin with entry 0 alone and
    // grow when a count is read.
    gParameters.ReDim(0, kMaxParameters);
    gSmoothValue.ReDim(0, kMaxParameters);
    gWitsItem.ReDim(0, kMaxParameters);
    gFormulaParameters.ReDim(0, 0);
    gFormulae.ReDim(0, 0);
    gDisplayParameters.ReDim(0, kMaxParameters);
    gPlaybackParameters.ReDim(0, kMaxParameters);
    gDisplayParameterCount = gFileParameterCount = 0;
    gValues.ReDim(0, kMaxParameters);
    gAlarmOn.ReDim(0, kMaxParameters);
    gLiveMode = false;
    SettingsReadProblems().clear();
    resetGraphSlots();
    resetReadingTimes();

    // What start-up makes and installs.
    delete gTranslation; // its destructor clears the pointer and the message translation
    gImportLiveSettings = nullptr;
    GraphWindows::Reset();
    MainWindowLink::Reset();
}

// True for an interval above 0 whose length in seconds, times 3000, still fits an int. The upper
// limit is 2147483647 / 3000, about 715827 seconds or 8.28 days. The product is formed in double,
// so the test itself cannot overflow, and a NaN fails the first comparison.
bool SamplingRateInRange(double days)
{
    return days > 0 && days * 86400.0 * 3000.0 <= double(std::numeric_limits<int>::max());
}

} // namespace General
