#pragma once
// "Parameter Calibration": the gain and offset of one measured parameter from two reference
// points, each reference's raw reading sampled over the dialog's own serial port.

#include <QDialog>

#include <array>
#include <map>

class MainForm;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class FeedSampler;
class SerialSampler;

class CalibrateForm : public QDialog {
    Q_OBJECT
public:
    explicit CalibrateForm(QWidget *parent = nullptr);
    ~CalibrateForm() override;

    // Builds the dialog and shows it modally.
    static void Show(QWidget *parent = nullptr);
    // Registers "CalibrateForm.Show" with the main window.
    static void Install(MainForm &form);

    void Combo1_Click();
    // Starts sampling reference index + 1; refused while a reference is being sampled.
    void Command1_Click(int index);
    void Command2_Click();
    void Command3_Click();
    void Text1_Change(int index);

    bool sampling() const;
    // The serial protocols' own port, sampled as those protocols are.
    SerialSampler *sampler() const { return m_sampler; }
    // Every other input, sampled from the records it delivers.
    FeedSampler *feed() const { return m_feed; }
    // Whether the input in use is sampled on the dialog's own port.
    static bool SamplesOwnPort();

    QLabel *Label1 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    QComboBox *Combo1 = nullptr;
    std::array<QLabel *, 2> Label2{}, Label5{};
    std::array<QLineEdit *, 2> Text1{};
    std::array<QPushButton *, 2> Command1{};
    std::array<QLabel *, 4> Label6{};
    QPushButton *Command2 = nullptr, *Command3 = nullptr;

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Calibrate();
    void Form_Unload();
    void samplingEnded();
    // What a sampling of reference index + 1 missed: fields without a number, an input gone silent.
    void sayWhatSamplingMissed(int index, int samples, int refused, const QString &lastRefused, qint64 silentMs);

    SerialSampler *m_sampler = nullptr;
    FeedSampler *m_feed = nullptr;
    int m_sampledIndex = -1;
    bool m_unloaded = false;
    // The real values typed for each parameter (by list position) while the dialog is open: the
    // boxes show the chosen parameter's own, never another's.
    std::map<int, std::array<QString, 2>> m_realTexts;
    int m_realTextsOf = -1;
    std::array<bool, 3> m_RefDone{};                  // 1..2
    std::array<std::array<double, 3>, 3> m_RefValues{}; // kind 1..2, reference 1..2
};
