// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "app/transfer_progress.h"

class PageContext;
struct UpdateJob;

namespace Ui {
class UpdatePage;
}

// The firmware update page (ts4): choose a file, send it to the print server with the
// progress in view, then wait for the device to answer again and show its software
// version before and after in the status bar.
class UpdatePage : public QWidget {
    Q_OBJECT
  public:
    explicit UpdatePage(PageContext& context, QWidget* parent = nullptr);
    ~UpdatePage() override;

    // "...": choose the file with the open dialog dlgOpen1. Works in every state.
    void btn8Click();
    // "Update": confirm, check the path, read the file, announce it, send it when the
    // device accepts it, report the device's verdict, then check the version.
    void btn9Click();

    // While the update command runs: the device's version, the announcement, the data and
    // the final answer.
    bool transferRunning() const { return transferRunning_; }
    // Whether the window may close: during a transfer only when the operator says so.
    bool mayClose();

  signals:
    // The version check after an update has ended and its note is in the status bar.
    void versionChecked();

  private:
    QString message(const QString& key) const;
    QString text(const QString& key, const QString& fallback) const;
    void readFile(const QString& path, const std::string& deviceName);
    void sendFile(const std::shared_ptr<UpdateJob>& job);
    void judge(const UpdateJob& job);
    void checkVersion(const std::shared_ptr<UpdateJob>& job);
    QString versionNote(const UpdateJob& job) const;
    void showProgress(qint64 sent, qint64 total);

    PageContext& context_;
    std::unique_ptr<Ui::UpdatePage> ui_;
    bool transferRunning_ = false;
    TransferProgress progress_;
};
