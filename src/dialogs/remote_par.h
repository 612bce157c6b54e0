// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "dialogs/command_context.h"

namespace Ui {
class remote_par;
}

// "Remote printing parameters": the parameters of the device's two cloud printing
// services, the first tab from the reply's `mqtt` object, the second from `veltra`. Made
// for one use and shown with exec(); it reads the device when made, whatever the
// connection state. "Apply" sends all eight values with set_remote (and, when "Restart
// when Apply" is ticked and the device answered, a restart) without asking first; the
// dialog stays open. `context` must outlive the dialog.
class Tremote_par : public QDialog {
    Q_OBJECT
  public:
    explicit Tremote_par(CommandContext& context, QWidget* parent = nullptr);
    ~Tremote_par() override;

    // "Apply": sends the eight fields as typed; a restart follows when ticked and the
    // device answered; the dialog's own msg002 when the device took them (`result` 1).
    void btn1Click();
    // "Close": closes; nothing is sent.
    void btn2Click();

    // Fills the fields from a get_system_info reply in order; throws ReplyError at the
    // first member it cannot read, leaving the later fields as they were.
    void fill(const std::string& reply);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Reads the device into the fields (the form's creation step); the fields stay
    // read-only until that has ended.
    void FormCreate();
    void fillEnded();
    void setFieldsReadOnly(bool readOnly);
    // Whether the eight texts fit one command; if not, says which field to shorten.
    bool fitsOneCommand();
    // Enter in the first tab's device number applies, then selects that field's text.
    bool edt_sys_dvsnoKeyDown(int key);
    // Looks at the reply to set_remote once the restart, if any, has gone out.
    void judgeApplyReply(const std::string& reply);
    // Runs one command; "Apply" stays off from the first command of a step to `finished`.
    bool run(const QString& what, DeviceSession::Command command, CommandContext::Done done);
    void finished();

    CommandContext& context_;
    std::unique_ptr<Ui::remote_par> ui_;
};
