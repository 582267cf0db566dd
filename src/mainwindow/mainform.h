#pragma once
// The main window: a multiple-document frame that owns the program's shared objects.

#include <QMainWindow>
#include <memory>

class QMdiArea;
class clsImprtLiveData;
class clsLanguages;

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(QWidget *parent = nullptr);
    ~MainForm() override;

    // Start-up: settings, translation and the shared objects.
    void MDIForm_Load();

    QMdiArea *mdiArea() const { return m_mdi; }

    std::unique_ptr<clsImprtLiveData> oExtImportData;
    std::unique_ptr<clsLanguages> oForeignMesg;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void unloadShared();
    QMdiArea *m_mdi = nullptr;
    bool m_unloaded = false;
    QString m_userDecimal;
};

// The one main window, while it exists.
extern MainForm *gMainForm;
