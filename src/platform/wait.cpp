#include "wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace Wait {

bool Until(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (done())
            return true;
        if (t.elapsed() >= timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            QThread::msleep(1);
    }
}

void Ms(int ms)
{
    Until([] { return false; }, ms);
}

} // namespace Wait
