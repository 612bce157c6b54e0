// SPDX-License-Identifier: Apache-2.0
#include "app/update_page.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "app/page_context.h"
#include "common/sfunc.h"
#include "protocol/firmware_flow.h"
#include "protocol/version_check.h"
#include "ui/msgdlg.h"
#include "ui_update_page.h"

// One press of "Update", from the file read to the version check. Filled on the worker
// thread, read on the GUI thread once the command that filled it has finished.
struct UpdateJob {
    QString path;
    std::string deviceName;  // the file's name as the device is told it
    int way = 1;
    bool loaded = false;
    std::string loadError;
    FirmwareImage image;
    bool beforeKnown = false;
    std::string before;  // software version before the update
    UpdateOutcome outcome;
    VersionCheck check;
};

namespace {

// The reason in an error of load_firmware, without the path it repeats.
QString loadReason(const std::string& error, const std::string& path) {
    for (const std::string& lead : {"cannot open " + path + ": ", "cannot read " + path + ": "}) {
        if (error.rfind(lead, 0) == 0) return QString::fromLocal8Bit(error.substr(lead.size()));
    }
    return QString::fromLocal8Bit(error);
}

}  // namespace

UpdatePage::UpdatePage(PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context), ui_(std::make_unique<Ui::UpdatePage>()) {
    ui_->setupUi(this);
    ui_->pgb_update->hide();
    connect(ui_->btn8, &QPushButton::clicked, this, &UpdatePage::btn8Click);
    connect(ui_->btn9, &QPushButton::clicked, this, &UpdatePage::btn9Click);
    connect(&context_.runner(), &CommandRunner::progress, this, [this](qint64 sent, qint64 total) {
        if (transferRunning_) showProgress(sent, total);
    });
}

UpdatePage::~UpdatePage() = default;

QString UpdatePage::message(const QString& key) const {
    return Language_Msg(context_.language(), key);
}

QString UpdatePage::text(const QString& key, const QString& fallback) const {
    return Language_Value(QStringLiteral("main"), context_.language(), key, fallback);
}

void UpdatePage::btn8Click() {
    QFileDialog dlgOpen1(this);
    dlgOpen1.setObjectName(QStringLiteral("dlgOpen1"));
    dlgOpen1.setFileMode(QFileDialog::ExistingFile);
    // Every file: a firmware file need not have a dot in its name.
    dlgOpen1.setNameFilter(QStringLiteral("All file (*)"));
    if (dlgOpen1.exec() != QDialog::Accepted || dlgOpen1.selectedFiles().isEmpty()) return;
    ui_->edt_filename->setText(QDir::toNativeSeparators(dlgOpen1.selectedFiles().first()));
}

bool UpdatePage::mayClose() {
    if (!transferRunning_) return true;
    // Closing cannot take back what has gone out; the rest still goes, unseen.
    return MSGDLG(2, QString(),
                  text(QStringLiteral("upd008"),
                       QStringLiteral("The firmware file is still being sent. Close anyway? The "
                                      "sending then ends without its result being shown, and "
                                      "the print server may need a restart.")),
                  this) == 1;
}

void UpdatePage::btn9Click() {
    if (context_.isready() != IsReady::DeviceChosen) return;
    if (context_.ctype() == Way::Mqtt) {
        MSGDLG(0, QString(), message(QStringLiteral("msg022")), this);
        return;
    }
    if (MSGDLG(2, QString(), message(QStringLiteral("msg013")), this) != 1) return;
    const QString path = ui_->edt_filename->text();
    const QFileInfo file(path);
    const std::string deviceName = context_.codePage().fromUnicode(file.fileName());
    if (path.isEmpty()) {
        MSGDLG(1, QString(), message(QStringLiteral("msg014")), this);
        return;
    }
    if (!file.exists()) {
        MSGDLG(1, QString(), message(QStringLiteral("msg015")), this);
        return;
    }
    readFile(path, deviceName);
}

// The file is read off the GUI thread: a large file, or one on a slow disk, must not
// hold the window.
void UpdatePage::readFile(const QString& path, const std::string& deviceName) {
    auto job = std::make_shared<UpdateJob>();
    job->path = path;
    job->deviceName = deviceName;
    job->way = way_number(context_.ctype());
    const std::string localPath = QFile::encodeName(path).toStdString();
    context_.runQuietCommand(
        QStringLiteral("read %1").arg(path),
        [job, localPath](DeviceSession&, std::string&) {
            job->loaded = load_firmware(localPath, job->image, job->loadError);
            return true;
        },
        [this, job, localPath](const CommandOutcome&) {
            if (!job->loaded) {
                context_.reportError(
                    text(QStringLiteral("upd007"), QStringLiteral("Cannot open file \"%1\". %2"))
                        .arg(QDir::toNativeSeparators(job->path),
                             loadReason(job->loadError, localPath)));
                return;
            }
            sendFile(job);
        });
}

void UpdatePage::sendFile(const std::shared_ptr<UpdateJob>& job) {
    CommandRunner& runner = context_.runner();
    const bool started = context_.runCommand(
        QStringLiteral("set_update"),
        [job, &runner](DeviceSession& session, std::string&) {
            std::string why;
            job->beforeKnown = read_software_version(session, job->way, job->before, why);
            // A device that cannot be reached for its version cannot take the file either.
            if (session.outcome().status == CommandStatus::LinkNotOpened) return false;
            job->outcome = run_firmware_update(
                session, job->way, job->image, job->deviceName,
                [&runner](int64_t sent, int64_t total) { runner.reportProgress(sent, total); });
            return true;
        },
        [this, job](const CommandOutcome& outcome) {
            transferRunning_ = false;
            // Every byte went out: the bar says so, an empty file included.
            if (job->outcome.dataSent() && job->outcome.result != UpdateResult::TransferFailed)
                showProgress(job->image.size(), job->image.size());
            job->image = FirmwareImage{};  // the contents are not needed any more
            // A link that failed has been reported by the window, and ends the update.
            if (outcome.failed()) return;
            if (job->outcome.ok()) {
                checkVersion(job);
                MSGDLG(1, QString(), message(QStringLiteral("msg017")), this);
                return;
            }
            judge(*job);
        });
    if (!started) return;
    transferRunning_ = true;
    progress_.start();
    ui_->pgb_update->setValue(0);
    ui_->pgb_update->setFormat(QString());
    ui_->pgb_update->show();
}

// An update that did not succeed: "msg016", with the reason when the device did not say
// "0" itself.
void UpdatePage::judge(const UpdateJob& job) {
    QString why;
    switch (job.outcome.result) {
        case UpdateResult::AnnounceRefused:
        case UpdateResult::FinalRefused:
            break;
        case UpdateResult::NotSupported:
            MSGDLG(0, QString(), message(QStringLiteral("msg022")), this);
            return;
        default:
            why = context_.codePage().toUnicode(job.outcome.reason);
            break;
    }
    QString box = message(QStringLiteral("msg016"));
    if (!why.isEmpty()) box += QStringLiteral("\n\n") + why;
    MSGDLG(1, QString(), box, this);
}

void UpdatePage::checkVersion(const std::shared_ptr<UpdateJob>& job) {
    CommandRunner& runner = context_.runner();
    const int seconds = context_.settings().verifySeconds;
    const bool started = context_.runQuietCommand(
        QStringLiteral("get_system_info"),
        [job, seconds, &runner](DeviceSession& session, std::string&) {
            VersionWait wait;
            wait.limit = std::chrono::seconds(seconds);
            wait.cancelled = [&runner] { return runner.stopRequested(); };
            job->check = wait_for_new_version(session, job->way,
                                              job->beforeKnown ? job->before : std::string(), wait);
            return true;
        },
        [this, job](const CommandOutcome&) {
            context_.setStatusNote(versionNote(*job));
            emit versionChecked();
        });
    if (!started) return;
    context_.setStatusNote(text(QStringLiteral("upd002"),
                                QStringLiteral("Waiting for the print server to answer again "
                                               "(up to %1 s)..."))
                               .arg(seconds));
}

// Short enough for the status bar's note (the whole text is its tool tip).
QString UpdatePage::versionNote(const UpdateJob& job) const {
    const CodePage& page = context_.codePage();
    const QString before = page.toUnicode(job.check.before);
    const QString after = page.toUnicode(job.check.after);
    switch (job.check.result) {
        case VersionCheckResult::Changed:
            return text(QStringLiteral("upd003"), QStringLiteral("Software %1 → %2"))
                .arg(before, after);
        case VersionCheckResult::Unchanged:
            return text(QStringLiteral("upd004"), QStringLiteral("Software unchanged: still %1"))
                .arg(after);
        case VersionCheckResult::BeforeUnknown:
            return text(QStringLiteral("upd005"),
                        QStringLiteral("Software now %1 (before: unknown)"))
                .arg(after);
        case VersionCheckResult::NotBack:
        case VersionCheckResult::Cancelled:
            break;
    }
    return text(QStringLiteral("upd006"),
                QStringLiteral("No answer within %1 s (software was %2). %3"))
        .arg(context_.settings().verifySeconds)
        .arg(job.beforeKnown ? before : QStringLiteral("?"), page.toUnicode(job.check.reason));
}

void UpdatePage::showProgress(qint64 sent, qint64 total) {
    ui_->pgb_update->setValue(TransferProgress::percent(sent, total));
    ui_->pgb_update->setFormat(progress_.text(
        text(QStringLiteral("upd001"), QStringLiteral("%1 of %2 sent, %3/s")), sent, total));
}
