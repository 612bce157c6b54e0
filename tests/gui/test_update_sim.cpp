// SPDX-License-Identifier: Apache-2.0
// The update page against ondra-sim: a refusal shows the device's reason, and closing the
// window while it waits for the new version does not wait out a look at a silent device.

#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/tmain.h"
#include "app/update_page.h"
#include "common/sfunc.h"
#include "gui_support.h"
#include "sim/sim_harness.h"

namespace {

class UpdateSim : public ::testing::Test {
  protected:
    void open(const QStringList& simArgs, const QString& more = {}) {
        std::string error;
        ASSERT_TRUE(sim_.start(simArgs, error)) << error;
        home_.writeConfig(QStringLiteral("[network]\nport=%1\n%2").arg(sim_.port()).arg(more));
        window_ = std::make_unique<Tmain>();
        stopAutoConnect(*window_);
        window_->connectTo(ConnectionTarget{Way::Net, sim_.address(), sim_.port(), {}});
        ASSERT_TRUE(waitFor([&] { return idle(); }));
        page_ = window_->findChild<UpdatePage*>();
        window_->pnl_updateClick();
    }
    bool idle() const { return !window_->commands().busy(); }
    // Starts an update with a file of `size` bytes.
    void update(int size) {
        QFile f(dir_.filePath(QStringLiteral("fw.bin")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'f'));
        f.close();
        window_->findChild<QLineEdit*>(QStringLiteral("edt_filename"))->setText(f.fileName());
        window_->findChild<QPushButton*>(QStringLiteral("btn9"))->click();
    }

    QTemporaryDir dir_;
    TempHome home_;
    SimProcess sim_;
    std::unique_ptr<Tmain> window_;
    UpdatePage* page_ = nullptr;
};

TEST_F(UpdateSim, RefusalShowsTheDevicesReasonAsAWarning) {
    open({"--max-firmware", "1000"});
    QStringList texts;
    QList<QMessageBox::Icon> icons;
    ModalAnswerer answer([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            w->close();
            return;
        }
        texts << box->text();
        icons << box->icon();
        pressMessageBoxButton(w, QStringLiteral("OK"));
    });
    update(2000);
    ASSERT_TRUE(waitFor([&] { return idle() && texts.size() == 2; }))
        << texts.join(u'|').toStdString();
    EXPECT_EQ(texts[1], Language_Msg(QStringLiteral("ENG"), QStringLiteral("msg016")) +
                            QStringLiteral("\n\nfirmware file too large (at most 1000 bytes)"));
    EXPECT_EQ(icons[1], QMessageBox::Warning);
}

TEST_F(UpdateSim, ClosingDuringTheVersionWaitCutsALookShort) {
    // Every answer comes after two seconds, and a look at the device may take a minute.
    open({"--fault", "slow", "--slow-ms", "2000"},
         QStringLiteral("read_timeout_ms=60000\n[firmware]\nverify_seconds=600\n"));
    OkToBoxes boxes;
    update(300);
    ASSERT_TRUE(waitFor([&] { return page_->waiting(); }, 30000))
        << boxes.texts.join(u'|').toStdString();
    // The first look has not been answered yet; from now on the device answers nothing.
    const pid_t sim = static_cast<pid_t>(sim_.process().processId());
    ASSERT_EQ(kill(sim, SIGSTOP), 0);
    // It comes back a third of a look later: a window still closing by then waited for it.
    std::mutex mutex;
    std::condition_variable closedChanged;
    bool closed = false;
    std::atomic<bool> resumedBeforeClosed{false};
    std::thread resume([&] {
        std::unique_lock lock(mutex);
        if (!closedChanged.wait_for(lock, std::chrono::seconds(20), [&] { return closed; }))
            resumedBeforeClosed = true;
        kill(sim, SIGCONT);
    });

    window_->close();
    window_.reset();
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    closedChanged.notify_one();
    resume.join();
    EXPECT_FALSE(resumedBeforeClosed) << "the window closed only once the device answered";
}

}  // namespace
