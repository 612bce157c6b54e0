// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <functional>

// Outcome of one modal run of a dialog.
struct ModalRun {
    int result = -1;        // what exec() returned
    bool timedOut = false;  // the guard had to close the dialog
};

// Runs `dlg.exec()`; `script` runs once the dialog's event loop is going and acts as the
// operator would (it may wait with QTest::qWaitFor and press buttons). A guard rejects the
// dialog after `limitMs`, so a failing test ends instead of hanging.
ModalRun runModal(QDialog& dlg, const std::function<void()>& script, int limitMs = 10000);

// Waits (events keep running) until `done` holds or `ms` have passed; true if it held.
bool waitFor(const std::function<bool()>& done, int ms = 5000);
