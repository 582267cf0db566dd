#pragma once
// The settings module: every setting of the program as a global, read from and written to the
// settings store as a whole, the boards' hardware profile, and small helpers used everywhere.

#include "parameters.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

// Application name of the program's settings.
inline const QString kSettingsApp = QStringLiteral("KORA2");

// Section "General"
extern QString gCurrentFont;
extern QString gCompanyLogoFile;
extern QString gLastDir;
extern double gSamplingRate; // fraction of a day
extern std::int16_t gTimeOut;
extern std::int16_t gSensitivityCriterion;
extern std::int16_t gFontSize;
// The three graph time-axis settings are taken over as stored, without conversion.
extern QString gMaximumTime;
extern QString gPixelsLength;
extern QString gPixelDivide;
extern bool gCompanyLogoVisible;
extern QString gCurrentLanguage;

// Section "PrintGraph"
extern bool gLogoInserted;
extern bool gTextInserted;
extern float gPrintGraphText1X;
extern float gPrintGraphText1Y;
extern float gPrintGraphImageX;
extern float gPrintGraphImageY;
extern float gPrintGraphImageH;
extern float gPrintGraphImageW;

// Section "Protocol"
extern vb::VbArray<bool> gComPortValid; // 1..16
extern std::int16_t gPortNumber;
extern std::int32_t gBaudRate;
extern std::int16_t gHandshake;
extern QString gParity;
extern std::int16_t gDataBits;
extern QString gStopBits;
extern QString gDelimiter;
extern QString gTerminator;
extern std::int16_t gFormattedLineLength;
extern QString gDaqAddress;
extern QString gDaqPage;

// Section "Playback"
extern std::int16_t gPlaybackSpeed;
extern std::int16_t gPlaybackFirstDataLine;
extern std::int16_t gPlaybackNoOfFields;
extern QString gPlaybackDelimiter;

// Settings templates
extern std::int16_t gNumberOfTemplates;
extern vb::VbArray<QString> gTemplateNames; // 0..gNumberOfTemplates

// Hardware profile of the maker's boards
extern std::int16_t gChannelCount;
extern std::int16_t gAnalogChannelCount;
extern std::int16_t gLastCounterChannel;
extern bool gIsTervoHardware;
extern vb::VbArray2<QVariant> gHardwareSettingsTable; // 0..gChannelCount x 0..5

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

// A copy of every setting and parameter table, to put back when a load fails half way.
struct SettingsSnapshot {
    QString currentFont, companyLogoFile, lastDir;
    double samplingRate = 0;
    std::int16_t timeOut = 0, sensitivity = 0, fontSize = 0;
    QString maximumTime, pixelsLength, pixelDivide;
    bool logoVisible = false, logoInserted = false, textInserted = false;
    float text1X = 0, text1Y = 0, imageX = 0, imageY = 0, imageH = 0, imageW = 0;
    vb::VbArray<bool> comPortValid;
    std::int16_t portNumber = 0;
    std::int32_t baudRate = 0;
    std::int16_t handshake = 0, dataBits = 0, formattedLineLength = 0;
    QString parity, stopBits, delimiter, terminator, protocol, daqAddress, daqPage;
    std::int16_t numberOfParameters = 0;
    vb::VbArray<ParameterDefinition> parameters, playbackParameters, formulaParameters;
    vb::VbArray<std::int16_t> smoothValue;
    vb::VbArray<QString> formulae;
    std::int16_t numberOfFormulae = 0;
    std::int16_t playbackSpeed = 0, playbackFirstDataLine = 0, playbackNoOfFields = 0;
    QString playbackDelimiter;
};
SettingsSnapshot CaptureSettings();
void RestoreSettings(const SettingsSnapshot &s);

void LoadSettings();
void SaveSettings();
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

// Keys whose stored text could not be read during the current load, as "section / key" lines.
// A load reports them once at its end; readers of other sections add to it.
QStringList &SettingsReadProblems();
// Shows the problems collected since the last call in one message, then forgets them.
void ReportSettingsReadProblems();
// Tells the user once that the application's store file was found damaged: which sections
// could not be read in full and where the damaged file was kept.
void ReportDamagedStore(const QString &app);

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
