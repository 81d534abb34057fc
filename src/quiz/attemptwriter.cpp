/*
 * Writes each attempt on a detached thread and reports the outcome to the owner through a queued
 * call. The attempts under way live in a shared state that the threads keep alive, so a hung one
 * can outlast the writer. Closing waits for a limited time, cuts the link to the owner and stores
 * what is still unfinished in the fallback folder.
 */
#include "attemptwriter.h"

#include "tables/exception.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace {

// Guards the two settings below. The destructor takes it while holding the shared mutex, so the
// shared mutex must not be locked under this one.
std::mutex g_hooks;
AttemptWriter::Around g_around;
int g_closeWaitMs = AttemptWriter::CloseWaitMs;

} // namespace

// Held by the writing threads too: a thread hung on a lost server outlives the window.
struct AttemptWriter::Shared
{
    std::mutex mutex;
    std::condition_variable done;
    // A list, because each thread keeps an iterator to its attempt, which must survive other
    // inserts and erasures.
    std::list<Attempts::Attempt> underWay;
    AttemptWriter *owner = nullptr; // none once it has gone
};

AttemptWriter::AttemptWriter(QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

AttemptWriter::~AttemptWriter()
{
    std::list<Attempts::Attempt> hung;
    {
        std::unique_lock lock(m_shared->mutex);
        int waitMs = 0;
        {
            const std::lock_guard hooks(g_hooks);
            waitMs = g_closeWaitMs;
        }
        m_shared->done.wait_for(lock, std::chrono::milliseconds(waitMs), [this] {
            return m_shared->underWay.empty();
        });
        m_shared->owner = nullptr;
        // Copied, not moved: the hung threads still read their attempts from the list.
        hung = m_shared->underWay;
    }
    for (const Attempts::Attempt &attempt : hung) {
        try {
            Attempts::writeInto(attempt, Attempts::fallbackFolder());
        } catch (const Exception &) {
            // Nothing more can be done as the program ends; the grade was on screen.
        }
    }
}

void AttemptWriter::write(const Attempts::Attempt &attempt, const QString &testFolder)
{
    std::list<Attempts::Attempt>::iterator mine;
    {
        const std::lock_guard lock(m_shared->mutex);
        // Entered before the thread starts, so that a wait begun right after write() already
        // counts it.
        mine = m_shared->underWay.insert(m_shared->underWay.end(), attempt);
    }
    Around around;
    {
        const std::lock_guard hooks(g_hooks);
        around = g_around;
    }
    // Captures the shared state and not `this`, which may be gone before the thread ends.
    std::thread([shared = m_shared, mine, testFolder, around] {
        const Attempts::Attempt &attempt = *mine;
        Outcome outcome;
        const auto write = [&] {
            try {
                outcome.path = Attempts::write(attempt, testFolder);
            } catch (const Exception &error) {
                outcome.refusal = error.message();
                try {
                    outcome.kept = Attempts::writeInto(attempt, Attempts::fallbackFolder());
                } catch (const Exception &again) {
                    outcome.keptError = again.message();
                }
            }
        };
        if (around) {
            around(write);
        } else {
            write();
        }
        const std::lock_guard lock(shared->mutex);
        // Ends the life of `attempt`, so nothing below may use it.
        shared->underWay.erase(mine);
        if (AttemptWriter *owner = shared->owner) {
            // Posted while the owner can't go: it removes what is posted to it as it goes.
            QMetaObject::invokeMethod(
                owner, [owner, outcome] { emit owner->written(outcome); }, Qt::QueuedConnection);
        }
        shared->done.notify_all();
    }).detach();
}

bool AttemptWriter::waitForWrites(int ms)
{
    bool none = false;
    {
        std::unique_lock lock(m_shared->mutex);
        none = m_shared->done.wait_for(lock, std::chrono::milliseconds(ms), [this] {
            return m_shared->underWay.empty();
        });
    }
    // Done after the lock is released, as a slot of written() may call write(), which takes the
    // same mutex.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return none;
}

void AttemptWriter::setAround(Around around)
{
    const std::lock_guard hooks(g_hooks);
    g_around = std::move(around);
}

void AttemptWriter::setCloseWait(int ms)
{
    const std::lock_guard hooks(g_hooks);
    g_closeWaitMs = ms;
}
