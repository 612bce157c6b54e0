// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "app/transfer_progress.h"

class PageContext;
class QThread;
class FirmwareOperation;
class LinkedSession;

namespace Ui {
class UpdatePage;
}

// The firmware update page (ts4): choose a file, send it to the print server with the
// progress in view ("Cancel" stops it), then wait for the device to answer with another
// software version. The wait runs on a session of its own, not on the command runner, so
// the window stays usable meanwhile; it ends by itself or with "Stop waiting", and its
// verdict goes to the status bar.
class UpdatePage : public QWidget {
    Q_OBJECT
  public:
    explicit UpdatePage(PageContext& context, QWidget* parent = nullptr);
    // Stops a transfer or a wait still running and waits for the wait's thread (at most
    // one look at the device).
    ~UpdatePage() override;

    // "...": choose the file with the open dialog dlgOpen1. Works in every state.
    void btn8Click();
    // "Update": confirm, check the path, read the file, announce it, send it when the
    // device accepts it, report the device's verdict, then wait for the new version.
    void btn9Click();
    // "Cancel" during the transfer: the rest of the file is not sent.
    void btn_cancelClick();
    // "Stop waiting" during the wait for the new version.
    void btn_stopwaitClick();

    // While the update command runs: the device's version, the announcement, the data and
    // the final answer.
    bool transferRunning() const { return transferRunning_; }
    // While the page waits for the device to answer with another version.
    bool waiting() const { return bool(waitingFor_); }
    // Whether the window may close: during a transfer only when the operator says so.
    bool mayClose();
    // Ends a running transfer between two chunks (the window is closing).
    void stopTransfer();
    // Ends the waits for a new version at once, a look at the device in progress included
    // (the window is closing).
    void stopWaits();

  signals:
    // The wait for the new version has ended and its note is in the status bar.
    void versionChecked();

  private:
    QString message(const QString& key) const;
    QString text(const QString& key, const QString& fallback) const;
    void readFile(const QString& path, const std::string& deviceName);
    void sendFile(const std::shared_ptr<FirmwareOperation>& op);
    void judge(const FirmwareOperation& op);
    void startWait(const std::shared_ptr<FirmwareOperation>& op);
    void endWait(const std::shared_ptr<FirmwareOperation>& op);
    QString waitText() const;
    QString versionNote(const FirmwareOperation& op) const;
    void showProgress(qint64 sent, qint64 total);

    PageContext& context_;
    std::unique_ptr<Ui::UpdatePage> ui_;
    bool transferRunning_ = false;
    std::shared_ptr<FirmwareOperation> sending_;     // the operation being sent
    std::shared_ptr<FirmwareOperation> waitingFor_;  // the operation whose wait is shown
    // Waits still running, each on its thread with a session of its own (one shown,
    // others being stopped).
    struct Wait {
        std::shared_ptr<FirmwareOperation> op;
        std::shared_ptr<LinkedSession> session;
    };
    std::map<QThread*, Wait> waits_;
    TransferProgress progress_;
};
