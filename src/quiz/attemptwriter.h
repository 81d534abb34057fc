#pragma once
// Attempts written off the window's thread: a share that is slow or hangs never holds up the
// result screen. Each attempt goes into the test's results/ folder, or, when that refuses it,
// into the user's own (Attempts::fallbackFolder()); written() tells how on the owner's thread.

#include "attempt.h"

#include <QObject>

#include <functional>
#include <memory>

class AttemptWriter : public QObject
{
    Q_OBJECT

public:
    // How long closing waits for a write under way, by default.
    static constexpr int CloseWaitMs = 5000;

    struct Outcome
    {
        QString path;      // where the attempt went in the test's folder; empty when refused
        QString refusal;   // why the test's folder refused it
        QString kept;      // where it was kept instead
        QString keptError; // why that failed too
    };

    explicit AttemptWriter(QObject *parent = nullptr);
    // Waits up to the close wait for the writes under way; one still hung then (a lost server)
    // is kept in the user's folder as well, so that closing loses no attempt.
    ~AttemptWriter() override;

    void write(const Attempts::Attempt &attempt, const QString &testFolder);
    // Waits at most `ms` for the writes under way, then hands over the outcomes that came (their
    // written() signals); true when none is left.
    bool waitForWrites(int ms);

    // For tests: each write runs through `around` on its thread, which may hold it as a hung
    // server would before it writes; empty puts back the plain write. And a shorter close wait.
    using Around = std::function<void(const std::function<void()> &write)>;
    static void setAround(Around around);
    static void setCloseWait(int ms);

signals:
    void written(const AttemptWriter::Outcome &outcome);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
