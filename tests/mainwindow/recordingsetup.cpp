#include "recordingsetup.h"

#include "datafile/dbase.h"
#include "mainwindow/mainform.h"
#include "platform/tdatacom.h"
#include "settings/general.h"
#include "settings/parameters.h"

namespace testing_kora {

void StartRecording(MainForm &form, const QString &protocol, const QString &delimiter, const QString &terminator, const QString &file)
{
    gProtocol = protocol;
    General::SetHardwareProfile();
    gDelimiter = delimiter;
    gTerminator = terminator;
    gPortNumber = 1;
    gSamplingRate = 1.0 / 86400.0;
    gNumberOfParameters = 2;
    gNumberOfFormulae = 0;
    gDisplayParameterCount = 2;
    for (int i = 1; i <= 2; ++i) {
        ParameterDefinition &p = gParameters[i];
        p.name = QStringLiteral("P%1").arg(i);
        p.min = 0;
        p.max = 100;
        p.Gain = kRecordGain[i];
        p.Offset = kRecordOffset[i];
        p.GraphVisible = false;
        gSmoothValue[i] = 1;
        gDisplayParameters[i] = p;
    }
    dbase::CreateDataFile(file);
    dbase::OpenDataFile(file);
    gDataFileName = gRecordFile = file;
    dbase::OpenLogTable();
    form.SaveData = true;
    form.ChangeCurrentStatus(MainWindowState::Text(MainWindowState::AcquiringData));
    form.SetTDataCom();
}

} // namespace testing_kora
