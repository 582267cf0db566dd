#pragma once
// A progress bar with Cancel for the long steps of the conversion and the export.

#include "convertcsv.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

class ProgressBox {
public:
    ProgressBox(QWidget *parent, const QString &label);
    ~ProgressBox();
    // Reports done/total of the part [from, from + share) of the whole bar; false once Cancel was pressed.
    ConvertCSVtoMDB::Progress part(double from, double share);
    ConvertCSVtoMDB::Progress whole() { return part(0, 1); }
    bool cancelled() const;
    // Shows the bar now: a box asked while the bar waits to appear would else be covered by it
    // when it does.
    void showNow();

private:
    static constexpr int kShowAfterMs = 400;
    std::unique_ptr<QProgressDialog> m_box;
    QElapsedTimer m_since;
};
