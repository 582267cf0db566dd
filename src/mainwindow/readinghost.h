#pragma once
// What the reading processor asks of the main window: the recording switch and its picture, the
// alarm indicators and beep, the status panels, the summary entry and the Record command.

#include "mainform.h"

#include "acquisition/readingprocessor.h"

class MainForm::ReadingHost final : public Acquisition::ReadingHost {
public:
    explicit ReadingHost(MainForm &form) : m(form) {}
    bool SaveData() const override;
    void SetSaveData(bool on) override;
    int RecordToDBPicture() const override;
    void SetRecordToDBPicture(int picture) override;
    void ShowAlarmIndicators(bool shown) override;
    void Beep() override;
    void SetStatusPanel(int panel, const QString &text) override;
    void ShowLinks(const QString &summary, const QString &detail) override;
    void ShowRowsWaiting(const QString &line, const QString &detail) override;
    void SetSummaryReportEnabled(bool enabled) override;
    void ShowAlarmButton(bool shown) override;
    void RecordCommand() override;
    void OfferAnotherRecordingFile(const QString &notice) override;

private:
    MainForm &m;
};
