#pragma once
// The main window as the reading processor sees it while recording, with nothing to show.

#include "acquisition/readingprocessor.h"

class QuietHost : public Acquisition::ReadingHost {
public:
    bool SaveData() const override { return true; }
    void SetSaveData(bool) override {}
    int RecordToDBPicture() const override { return Acquisition::kRecordingOnPicture; }
    void SetRecordToDBPicture(int) override {}
    void ShowAlarmIndicators(bool) override {}
    void Beep() override {}
    void SetStatusPanel(int, const QString &) override {}
    void SetSummaryReportEnabled(bool) override {}
    void RecordCommand() override {}
};
