// SPDX-License-Identifier: Apache-2.0
#include "modal.h"

#include <QTest>
#include <QTimer>

#include "support/wait.h"

ModalRun runModal(QDialog& dlg, const std::function<void()>& script, int limitMs) {
    ModalRun run;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dlg, [&] {
        run.timedOut = true;
        dlg.reject();
    });
    guard.start(limitMs);
    QTimer::singleShot(0, &dlg, script);
    run.result = dlg.exec();
    return run;
}

bool waitFor(const std::function<bool()>& done, int ms) {
    return waitUntil(done, ms);
}
