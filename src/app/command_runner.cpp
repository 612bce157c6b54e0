#include "app/command_runner.h"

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

void CommandRunner::finish(const QString& what, const CommandOutcome& outcome, const Done& done) {
    if (stopped_) return;
    busy_ = false;
    emit busyChanged(false);
    emit finished(what, outcome);
    if (done) done(outcome);
}
