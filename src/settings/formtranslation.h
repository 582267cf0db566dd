#pragma once
// Window translation: captions and tool tips of a window and its controls, looked up by window
// and control name in the form-translation database.
//
// How a Qt window maps onto the keys: the window's objectName is F; a control is any child
// object with an objectName (widgets, menu actions, menus). A control-array member carries the
// dynamic property "index" (int) and gets its caption from F_C_n, its tool tip from F_C_T_.
// A QToolBar named C has buttons 1.. in the order of its actions; a QStatusBar named C has
// panels 1.. in the order of its QLabel children.

#include <QHash>
#include <QString>

class QWidget;

struct cLanguagMesg {
    QString CtlName;
    QString English;
    QString ForeignMessage;
    bool Transelate = false;
};

class clsLanguages {
public:
    // Fills the collection from table Languages of strFileName; never reports an error.
    void LoadLanguage(const QString &strFileName, const QString &strLanguage);
    // Translates one window and its controls in place; never reports an error.
    void LoadFormData(QWidget *form) const;
    int count() const { return int(m_items.size()); }
    // The text a key would set, or empty when the row is not applied.
    QString textFor(const QString &key) const;

private:
    QHash<QString, cLanguagMesg> m_items;
};

// The one window translator (the main window's oForeignMesg); null before start-up made it.
extern clsLanguages *gForeignMesg;

// Translates a window when the translator exists; every window calls it when it loads.
void TranslateForm(QWidget *form);
