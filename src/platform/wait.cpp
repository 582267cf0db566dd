#include "wait.h"

#include "ending.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace Wait {

void ForEvents(int ms)
{
    // The program ends for the system: what a wait waits for no longer matters, and no event
    // may run into the closing steps.
    if (Ending::Begun())
        return;
    // The timer's event is what ends the sleep when nothing else comes.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(std::max(ms, 0));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool Until(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (done())
            return true;
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0 || Ending::Begun())
            return done();
        ForEvents(int(std::min<qint64>(left, kLookMs)));
    }
}

void Ms(int ms)
{
    QElapsedTimer t;
    t.start();
    for (qint64 left = ms; left > 0 && !Ending::Begun(); left = ms - t.elapsed())
        ForEvents(int(left));
}

} // namespace Wait
