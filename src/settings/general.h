#pragma once
// The settings module: every setting of the program as a global, read from and written to the
// settings store as a whole, the boards' hardware profile, and small helpers used everywhere.

#include "parameters.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <variant>
#include <vector>

// Application name of the program's settings.
inline const QString kSettingsApp = QStringLiteral("KORA2");

// Each stored setting is defined here once; the settings table in general.cpp gives its key,
// default and when it is saved.

// Section "General"
inline QString gCurrentFont;
inline QString gCompanyLogoFile;
inline QString gLastDir;
inline double gSamplingRate = 0; // fraction of a day
inline std::int16_t gTimeOut = 0;
inline std::int16_t gSensitivityCriterion = 0;
inline std::int16_t gFontSize = 0;
// The three graph time-axis settings are taken over as stored, without conversion.
inline QString gMaximumTime;
inline QString gPixelsLength;
inline QString gPixelDivide;
inline bool gCompanyLogoVisible = false;
// The dark scheme for night shifts (screen only).
inline bool gDarkScheme = false;
inline QString gCurrentLanguage;
// Where the graph windows were left (graph/windowplaces.h); empty until the first are shown.
inline QString gGraphWindowPlaces;

// Section "PrintGraph"
inline bool gLogoInserted = false;
inline bool gTextInserted = false;
inline float gPrintGraphText1X = 0;
inline float gPrintGraphText1Y = 0;
inline float gPrintGraphImageX = 0;
inline float gPrintGraphImageY = 0;
inline float gPrintGraphImageH = 0;
inline float gPrintGraphImageW = 0;

// Section "Protocol"
inline vb::VbArray<bool> gComPortValid(0, 16); // 1..16
inline std::int16_t gPortNumber = 0;
inline std::int32_t gBaudRate = 0;
inline std::int16_t gHandshake = 0;
inline QString gParity;
inline std::int16_t gDataBits = 0;
inline QString gStopBits;
inline QString gDelimiter;
inline QString gTerminator;
inline std::int16_t gFormattedLineLength = 0;
inline QString gDaqAddress;
inline QString gDaqPage;
// The PLC read over Modbus: its network address and port, and the unit id of both transports.
inline QString gModbusHost;
inline std::int32_t gModbusPort = 502;
inline std::int16_t gModbusUnitId = 1;

// Section "Playback"
inline std::int16_t gPlaybackSpeed = 0;
inline std::int16_t gPlaybackFirstDataLine = 0;
inline std::int16_t gPlaybackNoOfFields = 0;
inline QString gPlaybackDelimiter;

// Settings templates
inline std::int16_t gNumberOfTemplates = 0;
inline vb::VbArray<QString> gTemplateNames(0, 0); // 0..gNumberOfTemplates

// Hardware profile of the maker's boards
inline std::int16_t gChannelCount = 0;
inline std::int16_t gAnalogChannelCount = 0;
inline std::int16_t gLastCounterChannel = 0;
inline bool gIsTervoHardware = false;
inline vb::VbArray2<QVariant> gHardwareSettingsTable; // 0..gChannelCount x 0..5

// A section of "KORA2" owned by a later subsystem that is read and written with the rest of the
// settings (the external live data settings). The main window registers its object here.
class RegistrySection {
public:
    virtual ~RegistrySection() = default;
    virtual bool LoadFromRegistry() = 0;
    virtual void SaveToRegistory() = 0;
};
extern RegistrySection *gImportLiveSettings;

namespace General {

// The value of one setting, in the type of its global.
using SettingValue = std::variant<QString, std::int16_t, std::int32_t, double, float, bool>;

// A copy of every setting and parameter table, to put back when a load fails half way. Two
// snapshots are equal when every setting is.
struct SettingsSnapshot {
    struct Entry {
        QString key; // "section / key"
        SettingValue value;
        bool operator==(const Entry &) const = default;
    };
    std::vector<Entry> keys; // in the order of the settings table
    vb::VbArray<ParameterDefinition> parameters, playbackParameters, formulaParameters;
    vb::VbArray<std::int16_t> smoothValue;
    vb::VbArray<QString> formulae;
    bool operator==(const SettingsSnapshot &) const = default;
};
SettingsSnapshot CaptureSettings();
void RestoreSettings(const SettingsSnapshot &s);

void LoadSettings();
void SaveSettings();
// Stores gNumberOfParameters, which SaveSettings leaves as it is: the commands that change the
// count store it themselves.
void SaveParameterCount();
void LoadTemplateList();
void SaveTemplateList();
void SetHardwareProfile();

// Settings templates: one application per template in the same store.
QString TemplateApplication(const QString &name);
void SaveTemplate(const QString &name);
// Reads the template's settings into the globals; a template that is missing or damaged raises
// an error and leaves every setting as it was.
void LoadTemplate(const QString &name);

// True when path names an existing normal file; "*" and "?" match in the last part.
bool FileExists(const QString &path);
// The next field of a delimited text; position is the delimiter that closed the previous
// field (0 before the first) and is updated. Positions count from 1.
QString NextField(const QString &text, const QString &delimiter, std::int16_t &position);
// The same field as a view into text, without a copy (valid while text is unchanged).
QStringView NextFieldView(QStringView text, QStringView delimiter, std::int16_t &position);

// Keys whose stored text could not be read during the current load, as "section / key" lines.
// A load reports them once at its end; readers of other sections add to it.
QStringList &SettingsReadProblems();
// Shows the problems collected since the last call in one message, then forgets them.
void ReportSettingsReadProblems();
// Tells the user once that the application's store file was found damaged: which sections
// could not be read in full and where the damaged file was kept.
void ReportDamagedStore(const QString &app);

// The folder for data files when none was chosen: "KORA" in the user's documents folder.
QString DefaultDataFolder();
// Keeps gLastDir only when it is a folder the user can write and not one of the program's own;
// otherwise gLastDir becomes the default folder (made when missing) and, for a folder that was
// stored, the user is told once why.
void UseWritableDataFolder();

// Every global and hook of the settings subsystem back to its state at process start (deletes
// the message translation start-up made).
void resetGlobals();

// A sampling interval (in days) the program can time: above 0, and short enough that the data
// link's watchdog period of three intervals fits a timer (24.8 days), so about 8 days at most.
bool SamplingRateInRange(double days);

} // namespace General

// Reads keys of one application, each with its default; a stored text that does not convert
// to the key's type gives the default and is noted in General::SettingsReadProblems().
class SettingsReader {
public:
    explicit SettingsReader(QString app) : m_app(std::move(app)) {}
    QString text(const QString &section, const QString &key, const QString &def) const;
    std::int16_t int16(const QString &section, const QString &key, std::int16_t def) const;
    std::int32_t int32(const QString &section, const QString &key, std::int32_t def) const;
    double dbl(const QString &section, const QString &key, double def) const;
    float sng(const QString &section, const QString &key, float def) const;
    bool boolean(const QString &section, const QString &key, bool def) const;
    // Notes a key whose text was not usable.
    void problem(const QString &section, const QString &key, const QString &stored) const;
    const QString &app() const { return m_app; }

private:
    QString m_app;
};

// Writes keys of one application in the stored text forms.
class SettingsWriter {
public:
    explicit SettingsWriter(QString app) : m_app(std::move(app)) {}
    void text(const QString &section, const QString &key, const QString &v) const;
    void int16(const QString &section, const QString &key, std::int16_t v) const;
    void int32(const QString &section, const QString &key, std::int32_t v) const;
    void dbl(const QString &section, const QString &key, double v) const;
    void sng(const QString &section, const QString &key, float v) const;
    void boolean(const QString &section, const QString &key, bool v) const;

private:
    QString m_app;
};
