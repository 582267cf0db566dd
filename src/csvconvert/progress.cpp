#include "progress.h"

#include "settings/translation.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <limits>

ProgressBox::ProgressBox(QWidget *parent, const QString &label)
    : m_box(std::make_unique<QProgressDialog>(label, getmsg(QStringLiteral("Cancel"), 21520), 0, 1000, parent))
{
    m_box->setObjectName(QStringLiteral("ProgressBox"));
    m_box->setWindowTitle(QCoreApplication::applicationName());
    m_box->setWindowModality(Qt::WindowModal);
    // It never shows itself: on its own timer it would come up over a box asked meanwhile. The
    // writing shows it once it has taken a while (part), and before a box (showNow).
    m_box->setMinimumDuration(std::numeric_limits<int>::max());
    m_box->setAutoReset(false);
    m_box->setValue(0);
    m_since.start();
}

ProgressBox::~ProgressBox() = default;

ConvertCSVtoMDB::Progress ProgressBox::part(double from, double share)
{
    return [this, from, share](qint64 done, qint64 total) {
        const double f = total > 0 ? double(done) / double(total) : 1.0;
        if (m_since.elapsed() >= kShowAfterMs)
            showNow();
        m_box->setValue(int(1000 * (from + share * std::min(1.0, f))));
        QCoreApplication::processEvents();
        return !m_box->wasCanceled();
    };
}

bool ProgressBox::cancelled() const { return m_box->wasCanceled(); }

void ProgressBox::showNow()
{
    if (!m_box->isVisible() && !m_box->wasCanceled())
        m_box->show();
}
