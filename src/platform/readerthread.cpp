#include "readerthread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <mutex>

namespace ReaderThread {

namespace {

struct Running {
    QThread *thread = nullptr;
    QObject *context = nullptr; // lives on the thread: calls are queued to it
};
Running g_running;
bool g_ended = false; // the application has ended: work runs where it is asked
std::mutex g_lock;

// At the application's end, before its objects go: the readers' event loop ends and the thread
// is waited for.
void stop()
{
    Running r;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        r = g_running;
        g_running = Running();
        g_ended = true;
    }
    if (!r.thread)
        return;
    r.thread->quit();
    r.thread->wait();
    delete r.context;
    delete r.thread;
}

Running running()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    if (!g_running.thread && !g_ended) {
        g_running.thread = new QThread;
        g_running.thread->setObjectName(QStringLiteral("readers"));
        g_running.context = new QObject;
        g_running.context->moveToThread(g_running.thread);
        g_running.thread->start();
        qAddPostRoutine(stop);
    }
    return g_running;
}

} // namespace

QThread *Thread() { return running().thread; }

bool OnIt()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_running.thread && QThread::currentThread() == g_running.thread;
}

void Run(const std::function<void()> &work)
{
    const Running r = running();
    if (!r.thread || QThread::currentThread() == r.thread) {
        work();
        return;
    }
    std::exception_ptr failed;
    QMetaObject::invokeMethod(
        r.context,
        [&] {
            try {
                work();
            } catch (...) {
                failed = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failed)
        std::rethrow_exception(failed);
}

void Post(std::function<void()> work)
{
    if (const Running r = running(); r.context)
        QMetaObject::invokeMethod(r.context, std::move(work), Qt::QueuedConnection);
}

} // namespace ReaderThread
