#include "general.h"

#include "graphgrouping.h"
#include "graphslots.h"
#include "mainwindowlink.h"
#include "settingsio.h"
#include "translation.h"

#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"

#include <QDir>
#include <QFileInfo>
#include <limits>

using vb::CStr;

QString gCurrentFont;
QString gCompanyLogoFile;
QString gLastDir;
double gSamplingRate = 0;
std::int16_t gTimeOut = 0;
std::int16_t gSensitivityCriterion = 0;
std::int16_t gFontSize = 0;
QString gMaximumTime;
QString gPixelsLength;
QString gPixelDivide;
bool gCompanyLogoVisible = false;
QString gCurrentLanguage;

bool gLogoInserted = false;
bool gTextInserted = false;
float gPrintGraphText1X = 0;
float gPrintGraphText1Y = 0;
float gPrintGraphImageX = 0;
float gPrintGraphImageY = 0;
float gPrintGraphImageH = 0;
float gPrintGraphImageW = 0;

vb::VbArray<bool> gComPortValid(0, 16);
std::int16_t gPortNumber = 0;
std::int32_t gBaudRate = 0;
std::int16_t gHandshake = 0;
QString gParity;
std::int16_t gDataBits = 0;
QString gStopBits;
QString gDelimiter;
QString gTerminator;
std::int16_t gFormattedLineLength = 0;
QString gDaqAddress;
QString gDaqPage;

std::int16_t gPlaybackSpeed = 0;
std::int16_t gPlaybackFirstDataLine = 0;
std::int16_t gPlaybackNoOfFields = 0;
QString gPlaybackDelimiter;

std::int16_t gNumberOfTemplates = 0;
vb::VbArray<QString> gTemplateNames(0, 0);

std::int16_t gChannelCount = 0;
std::int16_t gAnalogChannelCount = 0;
std::int16_t gLastCounterChannel = 0;
bool gIsTervoHardware = false;
vb::VbArray2<QVariant> gHardwareSettingsTable;

RegistrySection *gImportLiveSettings = nullptr;

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kPrintGraph = QStringLiteral("PrintGraph");
const QString kProtocol = QStringLiteral("Protocol");
const QString kParameters = QStringLiteral("Parameters");
const QString kPlayback = QStringLiteral("Playback");
const QString kFormulae = QStringLiteral("Formulae");
const QString kTemplatesApp = QStringLiteral("KORATemplates");
// The recorder's web server on the rig network, until the user sets another address.
const QString kDefaultDaqAddress = QStringLiteral("192.168.1.10");

} // namespace

// ------------------------------------------------------------------ reader and writer

QString SettingsReader::text(const QString &section, const QString &key, const QString &def) const
{
    return SettingsStore::GetSetting(m_app, section, key, def);
}

void SettingsReader::problem(const QString &section, const QString &key, const QString &stored) const
{
    General::SettingsReadProblems().append(QStringLiteral("%1 / %2 (\"%3\")").arg(section, key, stored));
}

namespace {
// Reads a key through a strict conversion; a text it refuses is noted and gives the default.
template <class T, class Convert>
T readConverted(const SettingsReader &r, const QString &section, const QString &key, const QString &defText, T def, Convert convert)
{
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

double SettingsReader::dbl(const QString &section, const QString &key, double def) const
{
    // The default goes through its text, as a stored value would.
    return readConverted(*this, section, key, CStr(def), vb::CDbl(CStr(def)), [](const QString &t) { return vb::CDbl(t); });
}

float SettingsReader::sng(const QString &section, const QString &key, float def) const
{
    return readConverted(*this, section, key, vb::CStrSng(def), def, [](const QString &t) { return vb::CSng(t); });
}

bool SettingsReader::boolean(const QString &section, const QString &key, bool def) const
{
    return readConverted(*this, section, key, CStr(def), def, [](const QString &t) { return vb::CBool(t); });
}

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

namespace detail {

void ReadParameterSection(const SettingsReader &r, const QString &s, SectionKind kind, int index, const ReadRules &rules,
                          ParameterDefinition &p, std::int16_t *smooth, QString *formula)
{
    const QString idx = QString::number(index);
    if (kind == SectionKind::Formula && formula)
        *formula = r.text(s, QStringLiteral("Formula"), QString());
    p.name = r.text(s, QStringLiteral("name"),
                    kind == SectionKind::Formula ? getmsg(QStringLiteral("Additional Parameter "), 214) + idx
                                                 : QStringLiteral("Parameter ") + idx);
    p.units = r.text(s, QStringLiteral("units"), getmsg(QStringLiteral("Units"), 140));
    p.min = r.dbl(s, QStringLiteral("min"), 0);
    p.max = r.dbl(s, QStringLiteral("max"), 100);
    {
        // An empty colour is black; any other text must be a whole number.
        const QString t = r.text(s, QStringLiteral("color"), QStringLiteral("0"));
        p.color = 0;
        if (!t.isEmpty()) {
            try {
                p.color = vb::CLng(t);
            } catch (const vb::VbError &) {
                r.problem(s, QStringLiteral("color"), t);
            }
        }
    }
    p.format = r.text(s, QStringLiteral("format"), QStringLiteral("#0.0000"));
    switch (kind) {
    case SectionKind::Device:
        p.FormIndex = r.int16(s, QStringLiteral("FormIndex"), std::int16_t(index));
        break;
    case SectionKind::Playback: {
        // The leading number of the text, rounded; 0 when there is none.
        const QString t = r.text(s, QStringLiteral("FormIndex"), QString());
        p.FormIndex = 0;
        try {
            p.FormIndex = vb::CInt(vb::Val(t));
        } catch (const vb::VbError &) {
            r.problem(s, QStringLiteral("FormIndex"), t);
        }
        break;
    }
    case SectionKind::Formula:
        // No default: a formula section without it is reported and draws in no graph window.
        if (!SettingsStore::KeyExists(r.app(), s, QStringLiteral("FormIndex"))) {
            r.problem(s, QStringLiteral("FormIndex"), QString());
            p.FormIndex = 0;
        } else {
            p.FormIndex = r.int16(s, QStringLiteral("FormIndex"), 0);
        }
        break;
    }
    p.GraphVisible = r.boolean(s, kind == SectionKind::Formula ? QStringLiteral("visible") : QStringLiteral("GraphVisible"), true);
    p.CommandString = r.text(s, QStringLiteral("CommandString"), QString());
    p.loweralarm = r.text(s, QStringLiteral("loweralarm"), QStringLiteral("None"));
    p.upperalarm = r.text(s, QStringLiteral("upperalarm"), QStringLiteral("None"));
    p.ResetCommand = r.text(s, QStringLiteral("ResetCommand"), QString());
    p.Gain = r.dbl(s, QStringLiteral("Gain"), 1);
    p.Offset = r.dbl(s, QStringLiteral("Offset"), 0);
    p.Wrapping = r.boolean(s, QStringLiteral("Wrapping"), kind != SectionKind::Formula || !rules.mainLoad);
    if (kind == SectionKind::Device) {
        std::int16_t sm = r.int16(s, QStringLiteral("SmoothValue"), 1);
        if (rules.mainLoad) {
            if (sm == 0)
                sm = 1;
            if (p.Gain == 0)
                p.Gain = 1;
        }
        if (smooth)
            *smooth = sm;
    }
}

void WriteParameterSection(const SettingsWriter &w, const QString &s, SectionKind kind, const ParameterDefinition &p,
                           std::int16_t smooth, const QString &formula)
{
    if (kind == SectionKind::Formula)
        w.text(s, QStringLiteral("Formula"), formula);
    w.text(s, QStringLiteral("name"), p.name);
    w.text(s, QStringLiteral("units"), p.units);
    w.dbl(s, QStringLiteral("min"), p.min);
    w.dbl(s, QStringLiteral("max"), p.max);
    w.int32(s, QStringLiteral("color"), p.color);
    w.text(s, QStringLiteral("format"), p.format);
    w.int16(s, QStringLiteral("FormIndex"), p.FormIndex);
    w.boolean(s, kind == SectionKind::Formula ? QStringLiteral("visible") : QStringLiteral("GraphVisible"), p.GraphVisible);
    w.text(s, QStringLiteral("CommandString"), p.CommandString);
    w.text(s, QStringLiteral("loweralarm"), p.loweralarm);
    w.text(s, QStringLiteral("upperalarm"), p.upperalarm);
    w.text(s, QStringLiteral("ResetCommand"), p.ResetCommand);
    w.dbl(s, QStringLiteral("Gain"), p.Gain);
    w.dbl(s, QStringLiteral("Offset"), p.Offset);
    w.boolean(s, QStringLiteral("Wrapping"), p.Wrapping);
    if (kind == SectionKind::Device)
        w.int16(s, QStringLiteral("SmoothValue"), smooth);
}

} // namespace detail

using detail::SectionKind;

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
    problems.clear();
    Dialogs::MsgBox(text, Dialogs::vbExclamation);
}

void ReportDamagedStore(const QString &app)
{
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

namespace {

// The parts of the layout that the main settings and the templates share; `full` marks the keys
// that only the main settings hold.

void readGeneral(const SettingsReader &r, bool full)
{
    gCurrentFont = r.text(kGeneral, QStringLiteral("CurrentFont"), QStringLiteral("MS Sans Serif"));
    gCompanyLogoFile = r.text(kGeneral, QStringLiteral("CompanyLogoFile"), QString());
    gLastDir = r.text(kGeneral, QStringLiteral("DefaultDirectory"), QDir::currentPath());
    gSamplingRate = r.dbl(kGeneral, QStringLiteral("SamplingRate"), 1.0 / 86400.0);
    // Out of range (an edited file) it counts as not set, and the data link says so.
    if (!General::SamplingRateInRange(gSamplingRate))
        gSamplingRate = 0;
    gTimeOut = r.int16(kGeneral, QStringLiteral("TheTimeOut"), 5);
    gSensitivityCriterion = r.int16(kGeneral, QStringLiteral("SensitivityCriterion"), 20);
    if (!full)
        return;
    gFontSize = r.int16(kGeneral, QStringLiteral("intFontSize"), 10);
    gMaximumTime = r.text(kGeneral, QStringLiteral("MaximumTime"), QStringLiteral("3600"));
    gPixelsLength = r.text(kGeneral, QStringLiteral("pixelslength"), QStringLiteral("120"));
    gPixelDivide = r.text(kGeneral, QStringLiteral("pixeldivide"), QStringLiteral("15"));
    gCompanyLogoVisible = r.boolean(kGeneral, QStringLiteral("CompanyLogoVisible"), true);
}

void writeGeneral(const SettingsWriter &w, bool full)
{
    w.text(kGeneral, QStringLiteral("CurrentFont"), gCurrentFont);
    w.text(kGeneral, QStringLiteral("CompanyLogoFile"), gCompanyLogoFile);
    w.text(kGeneral, QStringLiteral("DefaultDirectory"), gLastDir);
    w.dbl(kGeneral, QStringLiteral("SamplingRate"), gSamplingRate);
    w.int16(kGeneral, QStringLiteral("TheTimeOut"), gTimeOut);
    w.int16(kGeneral, QStringLiteral("SensitivityCriterion"), gSensitivityCriterion);
    if (!full)
        return;
    w.text(kGeneral, QStringLiteral("intMaxNoParamsInForm"), QStringLiteral("64"));
    w.int16(kGeneral, QStringLiteral("intFontSize"), gFontSize);
    w.text(kGeneral, QStringLiteral("MaximumTime"), gMaximumTime);
    w.text(kGeneral, QStringLiteral("pixelslength"), gPixelsLength);
    w.text(kGeneral, QStringLiteral("pixeldivide"), gPixelDivide);
    w.boolean(kGeneral, QStringLiteral("CompanyLogoVisible"), gCompanyLogoVisible);
}

void readPrintGraph(const SettingsReader &r, bool full)
{
    gLogoInserted = r.boolean(kPrintGraph, QStringLiteral("LogoInserted"), false);
    if (full)
        gTextInserted = r.boolean(kPrintGraph, QStringLiteral("TextInserted"), false);
    gPrintGraphText1X = r.sng(kPrintGraph, QStringLiteral("PrintGraphText1X"), 0);
    gPrintGraphText1Y = r.sng(kPrintGraph, QStringLiteral("PrintGraphText1Y"), 0);
    gPrintGraphImageX = r.sng(kPrintGraph, QStringLiteral("PrintGraphImageX"), 0);
    gPrintGraphImageY = r.sng(kPrintGraph, QStringLiteral("PrintGraphImageY"), 0);
    gPrintGraphImageH = r.sng(kPrintGraph, QStringLiteral("PrintGraphImageH"), 0);
    gPrintGraphImageW = r.sng(kPrintGraph, QStringLiteral("PrintGraphImageW"), 0);
}

void writePrintGraph(const SettingsWriter &w, bool full)
{
    w.boolean(kPrintGraph, QStringLiteral("LogoInserted"), gLogoInserted);
    if (full)
        w.boolean(kPrintGraph, QStringLiteral("TextInserted"), gTextInserted);
    w.sng(kPrintGraph, QStringLiteral("PrintGraphText1X"), gPrintGraphText1X);
    w.sng(kPrintGraph, QStringLiteral("PrintGraphText1Y"), gPrintGraphText1Y);
    w.sng(kPrintGraph, QStringLiteral("PrintGraphImageX"), gPrintGraphImageX);
    w.sng(kPrintGraph, QStringLiteral("PrintGraphImageY"), gPrintGraphImageY);
    w.sng(kPrintGraph, QStringLiteral("PrintGraphImageH"), gPrintGraphImageH);
    w.sng(kPrintGraph, QStringLiteral("PrintGraphImageW"), gPrintGraphImageW);
}

void readProtocol(const SettingsReader &r, bool full)
{
    for (int n = 1; n <= 16; ++n)
        gComPortValid[n] = r.boolean(kProtocol, QStringLiteral("Port%1").arg(n), false);
    gPortNumber = r.int16(kProtocol, QStringLiteral("PortNumber"), 1);
    gBaudRate = r.int32(kProtocol, QStringLiteral("BaudRate"), 9600);
    gHandshake = r.int16(kProtocol, QStringLiteral("Handshake"), 0);
    gParity = r.text(kProtocol, QStringLiteral("Parity"), QStringLiteral("N"));
    gDataBits = r.int16(kProtocol, QStringLiteral("DataBits"), 8);
    gStopBits = r.text(kProtocol, QStringLiteral("StopBits"), QStringLiteral("1"));
    gDelimiter = r.text(kProtocol, QStringLiteral("Delimiter"), QStringLiteral(" "));
    gTerminator = r.text(kProtocol, QStringLiteral("Terminator"), vb::vbCr);
    gProtocol = r.text(kProtocol, QStringLiteral("SerialData"), ProtocolName::Formatted);
    if (gProtocol == QLatin1String("formatted"))
        gProtocol = ProtocolName::Formatted;
    gFormattedLineLength = r.int16(kProtocol, QStringLiteral("FormattedLineLength"), 0);
    if (!full)
        return;
    gDaqAddress = r.text(kProtocol, QStringLiteral("daqIPAddress"), kDefaultDaqAddress);
    gDaqPage = r.text(kProtocol, QStringLiteral("daqHTML"), QStringLiteral("pens.htm"));
}

void writeProtocol(const SettingsWriter &w, bool full)
{
    for (int n = 1; n <= 16; ++n)
        w.boolean(kProtocol, QStringLiteral("Port%1").arg(n), gComPortValid[n]);
    w.int16(kProtocol, QStringLiteral("PortNumber"), gPortNumber);
    w.int32(kProtocol, QStringLiteral("BaudRate"), gBaudRate);
    w.int16(kProtocol, QStringLiteral("Handshake"), gHandshake);
    w.text(kProtocol, QStringLiteral("Parity"), gParity);
    w.int16(kProtocol, QStringLiteral("DataBits"), gDataBits);
    w.text(kProtocol, QStringLiteral("StopBits"), gStopBits);
    w.text(kProtocol, QStringLiteral("Delimiter"), gDelimiter);
    w.text(kProtocol, QStringLiteral("Terminator"), gTerminator);
    w.text(kProtocol, QStringLiteral("SerialData"), gProtocol);
    w.int16(kProtocol, QStringLiteral("FormattedLineLength"), gFormattedLineLength);
    if (!full)
        return;
    w.text(kProtocol, QStringLiteral("daqIPAddress"), gDaqAddress);
    w.text(kProtocol, QStringLiteral("daqHTML"), gDaqPage);
}

// A count of table entries: beyond 0 to 64 it is reported and takes its default.
std::int16_t readCount(const SettingsReader &r, const QString &section, const QString &key, std::int16_t def)
{
    const std::int16_t n = r.int16(section, key, def);
    if (n < 0 || n > kMaxParameters) {
        r.problem(section, key, CStr(n));
        return def;
    }
    return n;
}

// Device sections, "Playback", playback sections, "Formulae" and the formula sections.
void readParameterTables(const SettingsReader &r, const detail::ReadRules &rules)
{
    for (int i = 1; i <= kMaxParameters; ++i) {
        std::int16_t smooth = 1;
        detail::ReadParameterSection(r, QStringLiteral("Parameter%1").arg(i), SectionKind::Device, i, rules, gParameters[i],
                                     &smooth, nullptr);
        gSmoothValue[i] = smooth;
    }

    gPlaybackSpeed = r.int16(kPlayback, QStringLiteral("PlaybackSpeed"), 1);
    gPlaybackFirstDataLine = r.int16(kPlayback, QStringLiteral("FirstDataLine"), 1);
    gPlaybackNoOfFields = r.int16(kPlayback, QStringLiteral("PlayBackNoOfFields"), 1);
    gPlaybackDelimiter = r.text(kPlayback, QStringLiteral("PlaybackDelimiter"), QString());

    for (int i = 1; i <= kMaxParameters; ++i)
        detail::ReadParameterSection(r, QStringLiteral("PlaybackParameter%1").arg(i), SectionKind::Playback, i, rules,
                                     gPlaybackParameters[i], nullptr, nullptr);

    const std::int16_t n = readCount(r, kFormulae, QStringLiteral("NumberOfFormulae"), 0);
    gNumberOfFormulae = n;
    gFormulae.ReDim(0, n);
    gFormulaParameters.ReDim(0, n);
    for (int i = 0; i <= n; ++i)
        gFormulaParameters[i].resetStatistics();
    for (int i = 1; i <= n; ++i)
        detail::ReadParameterSection(r, QStringLiteral("Formula%1").arg(i), SectionKind::Formula, i, rules,
                                     gFormulaParameters[i], nullptr, &gFormulae[i]);
}

void writeParameterTables(const SettingsWriter &w)
{
    for (int i = 1; i <= kMaxParameters; ++i)
        detail::WriteParameterSection(w, QStringLiteral("Parameter%1").arg(i), SectionKind::Device, gParameters[i],
                                      gSmoothValue[i], QString());

    w.int16(kPlayback, QStringLiteral("PlaybackSpeed"), gPlaybackSpeed);
    w.int16(kPlayback, QStringLiteral("FirstDataLine"), gPlaybackFirstDataLine);
    w.int16(kPlayback, QStringLiteral("PlayBackNoOfFields"), gPlaybackNoOfFields);
    w.text(kPlayback, QStringLiteral("PlaybackDelimiter"), gPlaybackDelimiter);

    for (int i = 1; i <= kMaxParameters; ++i)
        detail::WriteParameterSection(w, QStringLiteral("PlaybackParameter%1").arg(i), SectionKind::Playback,
                                      gPlaybackParameters[i], 0, QString());

    w.int16(kFormulae, QStringLiteral("NumberOfFormulae"), gNumberOfFormulae);
    for (int i = 1; i <= gNumberOfFormulae; ++i)
        detail::WriteParameterSection(w, QStringLiteral("Formula%1").arg(i), SectionKind::Formula, gFormulaParameters[i], 0,
                                      gFormulae[i]);
}

} // namespace

void LoadSettings()
{
    SettingsReadProblems().clear();
    const SettingsReader r(kSettingsApp);
    readGeneral(r, true);
    readPrintGraph(r, true);
    readProtocol(r, true);
    gNumberOfParameters = readCount(r, kParameters, QStringLiteral("NumberOfParameters"), 1);
    readParameterTables(r, detail::ReadRules{});
    LoadTemplateList();
    if (gImportLiveSettings)
        gImportLiveSettings->LoadFromRegistry();
    ReportDamagedStore(kSettingsApp);
    ReportDamagedStore(kTemplatesApp);
    ReportSettingsReadProblems();
}

void SaveSettings()
{
    const SettingsWriter w(kSettingsApp);
    writeGeneral(w, true);
    writePrintGraph(w, true);
    writeProtocol(w, true);
    writeParameterTables(w);
    SaveTemplateList();
    if (gImportLiveSettings)
        gImportLiveSettings->SaveToRegistory();
    SettingsStore::Flush();
}

QString TemplateApplication(const QString &name)
{
    // "~" is in no name of the program's own, so no template can reach "KORA2" or "KORATemplates";
    // the store turns every other character that could leave its folder into a code.
    return QStringLiteral("KORA~") + name;
}

void SaveTemplate(const QString &name)
{
    const SettingsWriter w(TemplateApplication(name));
    writeGeneral(w, false);
    writePrintGraph(w, false);
    writeProtocol(w, false);
    w.int16(kParameters, QStringLiteral("NumberOfParameters"), gNumberOfParameters);
    writeParameterTables(w);
    SettingsStore::Flush();
}

void LoadTemplate(const QString &name)
{
    const QString app = TemplateApplication(name);
    if (!SettingsStore::ApplicationExists(app))
        vb::Raise(vb::ErrFileNotFound, getmsg(QStringLiteral("The settings template was not found: "), 20004) + name);
    // Read into the globals, but put everything back if the template turns out to be damaged.
    const SettingsSnapshot before = CaptureSettings();
    SettingsReadProblems().clear();
    try {
        const SettingsReader r(app);
        for (int i = 1; i <= kMaxParameters; ++i) {
            const QString section = QStringLiteral("PlaybackParameter%1").arg(i);
            if (!SettingsStore::KeyExists(app, section, QStringLiteral("FormIndex")))
                vb::Raise(vb::ErrTypeMismatch, getmsg(QStringLiteral("The settings template is damaged: "), 20005) + name +
                                                   QStringLiteral(" (") + section + QStringLiteral(" / FormIndex)"));
        }
        readGeneral(r, false);
        readPrintGraph(r, false);
        readProtocol(r, false);
        gNumberOfParameters = readCount(r, kParameters, QStringLiteral("NumberOfParameters"), 1);
        detail::ReadRules rules;
        rules.mainLoad = false;
        readParameterTables(r, rules);
    } catch (...) {
        RestoreSettings(before);
        SettingsReadProblems().clear();
        throw;
    }
    ReportDamagedStore(app);
    ReportSettingsReadProblems();
}

namespace {
// Every field of the snapshot with the global it copies.
template <class Snapshot, class F>
void eachSetting(Snapshot &s, F f)
{
    f(s.currentFont, gCurrentFont);
    f(s.companyLogoFile, gCompanyLogoFile);
    f(s.lastDir, gLastDir);
    f(s.samplingRate, gSamplingRate);
    f(s.timeOut, gTimeOut);
    f(s.sensitivity, gSensitivityCriterion);
    f(s.fontSize, gFontSize);
    f(s.maximumTime, gMaximumTime);
    f(s.pixelsLength, gPixelsLength);
    f(s.pixelDivide, gPixelDivide);
    f(s.logoVisible, gCompanyLogoVisible);
    f(s.logoInserted, gLogoInserted);
    f(s.textInserted, gTextInserted);
    f(s.text1X, gPrintGraphText1X);
    f(s.text1Y, gPrintGraphText1Y);
    f(s.imageX, gPrintGraphImageX);
    f(s.imageY, gPrintGraphImageY);
    f(s.imageH, gPrintGraphImageH);
    f(s.imageW, gPrintGraphImageW);
    f(s.comPortValid, gComPortValid);
    f(s.portNumber, gPortNumber);
    f(s.baudRate, gBaudRate);
    f(s.handshake, gHandshake);
    f(s.dataBits, gDataBits);
    f(s.formattedLineLength, gFormattedLineLength);
    f(s.parity, gParity);
    f(s.stopBits, gStopBits);
    f(s.delimiter, gDelimiter);
    f(s.terminator, gTerminator);
    f(s.protocol, gProtocol);
    f(s.daqAddress, gDaqAddress);
    f(s.daqPage, gDaqPage);
    f(s.numberOfParameters, gNumberOfParameters);
    f(s.parameters, gParameters);
    f(s.playbackParameters, gPlaybackParameters);
    f(s.formulaParameters, gFormulaParameters);
    f(s.smoothValue, gSmoothValue);
    f(s.formulae, gFormulae);
    f(s.numberOfFormulae, gNumberOfFormulae);
    f(s.playbackSpeed, gPlaybackSpeed);
    f(s.playbackFirstDataLine, gPlaybackFirstDataLine);
    f(s.playbackNoOfFields, gPlaybackNoOfFields);
    f(s.playbackDelimiter, gPlaybackDelimiter);
}
} // namespace

SettingsSnapshot CaptureSettings()
{
    SettingsSnapshot s;
    eachSetting(s, [](auto &field, const auto &global) { field = global; });
    return s;
}

void RestoreSettings(const SettingsSnapshot &s)
{
    eachSetting(s, [](const auto &field, auto &global) { global = field; });
}

void LoadTemplateList()
{
    const SettingsReader r(kTemplatesApp);
    std::int16_t n = r.int16(kGeneral, QStringLiteral("NumberOfTemplates"), 0);
    if (n < 0) {
        r.problem(kGeneral, QStringLiteral("NumberOfTemplates"), CStr(n));
        n = 0;
    }
    gNumberOfTemplates = n;
    gTemplateNames.ReDim(0, n);
    for (int i = 1; i <= n; ++i)
        gTemplateNames[i] = r.text(kGeneral, QStringLiteral("TheTemplateName%1").arg(i), QString());
}

void SaveTemplateList()
{
    const SettingsWriter w(kTemplatesApp);
    w.int16(kGeneral, QStringLiteral("NumberOfTemplates"), gNumberOfTemplates);
    for (int i = 1; i <= gNumberOfTemplates; ++i)
        w.text(kGeneral, QStringLiteral("TheTemplateName%1").arg(i), gTemplateNames[i]);
}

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
        gHardwareSettingsTable.ReDim(gChannelCount, 5);
        return;
    }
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

QString NextField(const QString &text, const QString &delimiter, std::int16_t &position)
{
    const int start = position + 1; // first character searched, counted from 1
    int p = 0;
    if (!delimiter.isEmpty() && start >= 1 && start <= text.size()) {
        const int idx = text.indexOf(delimiter, start - 1, Qt::CaseSensitive);
        p = idx < 0 ? 0 : idx + 1;
    }
    if (p > 32767)
        vb::Raise(vb::ErrOverflow);
    QString field;
    if (p >= 2) {
        field = text.mid(position, p - 1 - position);
    } else if (position >= 0 && position < text.size()) {
        field = text.mid(position);
    }
    position = std::int16_t(p);
    return field;
}

void resetGlobals()
{
    gCurrentFont.clear();
    gCompanyLogoFile.clear();
    gLastDir.clear();
    gSamplingRate = 0;
    gTimeOut = gSensitivityCriterion = gFontSize = 0;
    gMaximumTime.clear();
    gPixelsLength.clear();
    gPixelDivide.clear();
    gCompanyLogoVisible = false;
    gCurrentLanguage.clear();
    gLogoInserted = gTextInserted = false;
    gPrintGraphText1X = gPrintGraphText1Y = gPrintGraphImageX = gPrintGraphImageY = gPrintGraphImageH = gPrintGraphImageW = 0;
    gComPortValid.ReDim(0, 16);
    gPortNumber = 0;
    gBaudRate = 0;
    gHandshake = 0;
    gParity.clear();
    gDataBits = 0;
    gStopBits.clear();
    gDelimiter.clear();
    gTerminator.clear();
    gFormattedLineLength = 0;
    gDaqAddress.clear();
    gDaqPage.clear();
    gPlaybackSpeed = gPlaybackFirstDataLine = gPlaybackNoOfFields = 0;
    gPlaybackDelimiter.clear();
    gNumberOfTemplates = 0;
    gTemplateNames.ReDim(0, 0);
    gChannelCount = gAnalogChannelCount = gLastCounterChannel = 0;
    gIsTervoHardware = false;
    gHardwareSettingsTable = vb::VbArray2<QVariant>();

    gParameters.ReDim(0, kMaxParameters);
    gSmoothValue.ReDim(0, kMaxParameters);
    gFormulaParameters.ReDim(0, 0);
    gFormulae.ReDim(0, 0);
    gDisplayParameters.ReDim(0, kMaxParameters);
    gPlaybackParameters.ReDim(0, kMaxParameters);
    gNumberOfParameters = gNumberOfFormulae = gDisplayParameterCount = gFileParameterCount = 0;
    gValues.ReDim(0, kMaxParameters);
    gAlarmOn.ReDim(0, kMaxParameters);
    gLiveMode = false;
    gProtocol.clear();
    SettingsReadProblems().clear();
    resetGraphSlots();

    // What start-up makes and installs.
    delete gTranslation; // its destructor clears the pointer and the message translation
    gImportLiveSettings = nullptr;
    GraphWindows::Reset();
    MainWindowLink::Reset();
}

bool SamplingRateInRange(double days)
{
    return days > 0 && days * 86400.0 * 3000.0 <= double(std::numeric_limits<int>::max());
}

} // namespace General
