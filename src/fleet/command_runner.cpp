// SPDX-License-Identifier: Apache-2.0
#include "fleet/command_runner.h"

#include <chrono>

CommandRunner::CommandRunner(QObject* parent) : QObject(parent) {
    thread_.setObjectName(QStringLiteral("commands"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

CommandRunner::~CommandRunner() {
    stop();
}

void CommandRunner::stop() {
    stopped_ = true;
    stopRequested_ = true;
    thread_.quit();
    thread_.wait();
}

bool CommandRunner::run(const QString& what, Work work, Done done) {
    if (busy_ || stopped_) return false;
    busy_ = true;
    emit busyChanged(true);
    QMetaObject::invokeMethod(
        worker_,
        [this, what, work = std::move(work), done = std::move(done)] {
            const CommandOutcome outcome = work();
            // The runner waits for this thread in its destructor, so it still exists here;
            // a call queued to it while it is being destroyed is dropped with it.
            QMetaObject::invokeMethod(
                this, [this, what, outcome, done] { finish(what, outcome, done); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

void CommandRunner::reportProgress(qint64 done, qint64 total) {
    progressDone_ = done;
    progressTotal_ = total;
    // More often than the eye can follow would only take time from the transfer on a
    // machine with few cores; the last figure always goes. A transfer reports every
    // 4096-byte chunk, and reading the clock costs more than the rest of this call: it is
    // read on every eighth call only (32 KiB, some 30 ms on the slowest USB link).
    if (done < total && (progressCalls_.fetch_add(1, std::memory_order_relaxed) & 7) != 0) return;
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (done < total && now - progressPostedAt_.load() < kProgressIntervalMs) return;
    if (progressQueued_.exchange(true)) return;  // the queued call will read these figures
    progressPostedAt_ = now;
    QMetaObject::invokeMethod(
        this,
        [this] {
            progressQueued_ = false;  // before reading, so that no later figure is missed
            if (!stopped_) emit progress(progressDone_.load(), progressTotal_.load());
        },
        Qt::QueuedConnection);
}

void CommandRunner::finish(const QString& what, const CommandOutcome& outcome, const Done& done) {
    if (stopped_) return;
    busy_ = false;
    emit busyChanged(false);
    emit finished(what, outcome);
    if (done) done(outcome);
}
