// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QProgressBar>

#include "dialog_kinds.h"
#include "fake_context.h"
#include "modal.h"

namespace {

// The wait dialogs' progress bars run round: USB and MQTT go back to 0 at 99, the
// network dialog after 99.
TEST(WaitProgress, BarRunsRound) {
    const struct {
        const char* window;
        int from;
        int next;
    } cases[] = {{"wait_usb", 97, 98},
                 {"wait_usb", 98, 0},
                 {"wait_mqtt", 98, 0},
                 {"wait_net", 98, 99},
                 {"wait_net", 99, 0}};
    for (const auto& c : cases) {
        for (const DialogKind& kind : dialogKinds()) {
            if (kind.window != QLatin1String(c.window)) continue;
            FakeContext ctx;
            const std::unique_ptr<QDialog> dlg = kind.make(ctx);
            auto* pb1 = dlg->findChild<QProgressBar*>(QStringLiteral("pb1"));
            ASSERT_TRUE(pb1);
            int seen = -1;
            runModal(*dlg, [&] {
                pb1->setValue(c.from);
                EXPECT_TRUE(waitFor([&] { return pb1->value() != c.from; }));
                seen = pb1->value();
                dlg->close();
            });
            EXPECT_EQ(seen, c.next) << c.window << " from " << c.from;
        }
    }
}

}  // namespace
