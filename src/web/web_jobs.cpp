// SPDX-License-Identifier: Apache-2.0
#include "web/web_jobs.h"

#include <QStringList>
#include <algorithm>

#include "web/audit_log.h"
#include "web/job_targets.h"
#include "web/report_json.h"
#include "web/secrets.h"

namespace {

QString devicesText(const std::vector<FleetTarget>& targets) {
    QStringList list;
    for (const FleetTarget& t : targets) list.append(target_text(t));
    return list.join(QStringLiteral(", "));
}

// Each device's outcome, for the audit log: "127.0.0.1 answered; 127.0.0.2 refused (why)".
QString outcomesText(const WebJob& job) {
    QStringList list;
    for (size_t i = 0; i < job.targets.size(); ++i) {
        const QJsonObject r = job.reports[static_cast<qsizetype>(i)].toObject();
        QString one = target_text(job.targets[i]) + u' ' +
                      r.value(QStringLiteral("verdict")).toString(QStringLiteral("skipped"));
        const QString error = r.value(QStringLiteral("error")).toString();
        if (!error.isEmpty()) one += QStringLiteral(" (%1)").arg(error);
        list.append(one);
    }
    return list.join(QStringLiteral("; "));
}

// What the answer and every batch say of a job beside its reports: words and times as
// keys and UTC instants, for the page to word in its language when it shows them.
QJsonObject headOf(const WebJob& j) {
    QJsonObject o{{QStringLiteral("id"), j.id},
                  {QStringLiteral("command"), j.command},
                  {QStringLiteral("state"), j.state},
                  {QStringLiteral("stopped"), j.stopped},
                  {QStringLiteral("started"), j.started.toString(Qt::ISODateWithMs)},
                  {QStringLiteral("done"), j.done},
                  {QStringLiteral("total"), static_cast<int>(j.targets.size())}};
    if (j.ended.isValid()) o.insert(QStringLiteral("ended"), j.ended.toString(Qt::ISODateWithMs));
    for (auto e = j.extra.begin(); e != j.extra.end(); ++e) o.insert(e.key(), e.value());
    return o;
}

}  // namespace

WebJobs::WebJobs(const Settings& settings, AuditLog& audit, QObject* parent)
    : QObject(parent), settings_(settings), audit_(audit) {
    CodePage::byName(settings_.codepage.toStdString(), codePage_);
    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMs);
    connect(&batch_, &QTimer::timeout, this, &WebJobs::flush);
}

WebJobs::~WebJobs() {
    // The runs stop and wait for the devices under way before their jobs go.
    for (auto& [id, job] : jobs_) delete job->run;
}

bool WebJobs::busy(const QString& owner) const {
    return std::any_of(jobs_.begin(), jobs_.end(), [&owner](const auto& j) {
        return j.second->owner == owner && j.second->state != QLatin1String("finished");
    });
}

QString WebJobs::start(Order order) {
    auto job = std::make_unique<WebJob>();
    WebJob& j = *job;
    j.id = QString::fromLatin1(secrets::new_token().left(16));
    j.owner = order.owner;
    j.address = order.address;
    j.command = order.command;
    j.what = order.what;
    j.targets = std::move(order.targets);
    j.keep = std::move(order.keep);
    j.stopFlag = order.stopFlag;
    j.onFinished = std::move(order.onFinished);
    j.started = QDateTime::currentDateTimeUtc();
    for (size_t i = 0; i < j.targets.size(); ++i) {
        j.reports.append(QJsonValue::Null);
        j.notes.append(QJsonValue::Null);
    }
    j.run = new AsyncFleetRun(this);
    const QString id = j.id;
    connect(j.run, &AsyncFleetRun::progress, this, [this, id](int done, int) {
        auto it = jobs_.find(id);
        if (it == jobs_.end()) return;
        it->second->done = done;
        dirty_.insert(id);
        if (!batch_.isActive()) batch_.start();
    });
    connect(j.run, &AsyncFleetRun::finished, this, [this, id] { finish(id); });
    audit_.record(j.owner, j.address, j.what, devicesText(j.targets), QStringLiteral("started"));
    ++tally_.started;
    const FleetRunner::Job work = order.job(j.run->noteSink());
    const std::vector<FleetTarget> targets = j.targets;
    WebJob* raw = job.get();
    jobs_.emplace(id, std::move(job));
    raw->run->start(
        settings_, targets, work, order.options,
        [this, raw](size_t index, const DeviceReport& report) {
            QJsonObject o = report_json(report, codePage_);
            raw->reports[static_cast<qsizetype>(index)] = o;
            o.insert(QStringLiteral("index"), static_cast<qint64>(index));
            raw->pendingReports.append(o);
        },
        [this, raw](size_t index, const RolloutNote& note) {
            QJsonObject o = note_json(note);
            raw->notes[static_cast<qsizetype>(index)] = o;
            o.insert(QStringLiteral("index"), static_cast<qint64>(index));
            raw->pendingNotes.append(o);
            dirty_.insert(raw->id);
            if (!batch_.isActive()) batch_.start();
        });
    return id;
}

int WebJobs::running() const {
    return static_cast<int>(std::count_if(jobs_.begin(), jobs_.end(), [](const auto& j) {
        return j.second->state != QLatin1String("finished");
    }));
}

const WebJob* WebJobs::find(const QString& id, const QString& user, bool admin) const {
    const auto it = jobs_.find(id);
    if (it == jobs_.end() || (!admin && it->second->owner != user)) return nullptr;
    return it->second.get();
}

bool WebJobs::stop(const QString& id) {
    const auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second->state != QLatin1String("running")) return false;
    it->second->run->stop();
    if (it->second->stopFlag) *it->second->stopFlag = true;
    it->second->state = QStringLiteral("stopping");
    it->second->stopped = true;
    dirty_.insert(id);
    flush();
    return true;
}

QJsonObject WebJobs::describe(const WebJob& j) const {
    QJsonArray targets;
    for (const FleetTarget& t : j.targets) targets.append(target_text(t));
    QJsonObject o = headOf(j);
    o.insert(QStringLiteral("owner"), j.owner);
    o.insert(QStringLiteral("targets"), targets);
    o.insert(QStringLiteral("reports"), j.reports);
    o.insert(QStringLiteral("notes"), j.notes);
    return o;
}

void WebJobs::flush() {
    for (const QString& id : std::as_const(dirty_)) {
        const auto it = jobs_.find(id);
        if (it == jobs_.end()) continue;
        WebJob& j = *it->second;
        QJsonObject message = headOf(j);
        message.insert(QStringLiteral("reports"), j.pendingReports);
        message.insert(QStringLiteral("notes"), j.pendingNotes);
        j.pendingReports = QJsonArray();
        j.pendingNotes = QJsonArray();
        emit update(j.owner, QJsonObject{{QStringLiteral("job"), message}});
    }
    dirty_.clear();
}

void WebJobs::finish(const QString& id) {
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    WebJob& j = *it->second;
    // The run delivered its last batch before this signal; its thread has ended.
    j.done = static_cast<int>(j.targets.size());
    if (j.onFinished) j.onFinished(j);
    j.state = QStringLiteral("finished");
    j.ended = QDateTime::currentDateTimeUtc();
    j.run->deleteLater();
    j.run = nullptr;
    audit_.record(j.owner, j.address, j.what, devicesText(j.targets), outcomesText(j));
    ++tally_.finished;
    for (const QJsonValue& r : std::as_const(j.reports)) {
        ++tally_.devices
              [r.toObject().value(QStringLiteral("verdict")).toString(QStringLiteral("skipped"))];
    }
    dirty_.insert(id);
    flush();
    finishedOrder_.push_back(id);
    forget();
}

void WebJobs::forget() {
    while (finishedOrder_.size() > static_cast<size_t>(kKeepFinished)) {
        jobs_.erase(finishedOrder_.front());
        finishedOrder_.erase(finishedOrder_.begin());
    }
}
