/*
 * Sets up a recording through the program's saved settings and globals, in three steps whose order
 * matters: line settings before the form loads, parameters after loading, recording once
 * connected.
 */
#include "recordingsetup.h"

#include "mainwindow/mainform.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "settings/parameters.h"

namespace testing_kora {

void SaveLineSettings(const QString &protocol, const QString &delimiter, const QString &terminator)
{
    const QString section = QStringLiteral("Protocol");
    SettingsStore::SaveSetting(kSettingsApp, section, QStringLiteral("SerialData"), protocol);
    SettingsStore::SaveSetting(kSettingsApp, section, QStringLiteral("PortNumber"), QStringLiteral("1"));
    SettingsStore::SaveSetting(kSettingsApp, section, QStringLiteral("Delimiter"), delimiter);
    SettingsStore::SaveSetting(kSettingsApp, section, QStringLiteral("Terminator"), terminator);
    // The interval is kept as a fraction of a day: 1.0 / 86400.0 is one second.
    SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("General"), QStringLiteral("SamplingRate"), vb::CStr(1.0 / 86400.0));
}

void DefineParameters()
{
    gNumberOfParameters = 2;
    gNumberOfFormulae = 0;
    for (int i = 1; i <= 2; ++i) {
        ParameterDefinition &p = gParameters[i];
        // Starting from a fresh definition drops anything set earlier, CommandString included, so
        // a caller that needs commands assigns them after this call.
        p = ParameterDefinition();
        p.name = QStringLiteral("P%1").arg(i);
        p.min = 0;
        p.max = 100;
        p.Gain = kRecordGain[i];
        p.Offset = kRecordOffset[i];
        p.GraphVisible = false;
        gSmoothValue[i] = 1;
    }
}

void RecordAndStart(MainForm &form, const QString &file)
{
    form.SaveData = true;
    // Installed before Start, which may run it. The lambda holds its own copy of the name because
    // the form keeps the command after this function returns; gRecordFile changes only when the
    // command runs.
    form.setCommand(QStringLiteral("mnuFileRecord"), [file] { gRecordFile = file; });
    form.mnuAcquireStart_Click();
}

} // namespace testing_kora
