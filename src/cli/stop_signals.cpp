// SPDX-License-Identifier: Apache-2.0
#include "cli/stop_signals.h"

#include <csignal>

namespace {

// These are file-scope, shared by every StopSignals, and they are all the handler touches.
std::atomic<bool> stopFlag{false};
std::atomic<int> caughtSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

struct sigaction oldInt {};
struct sigaction oldTerm {};

void onSignal(int signal) {
    int none = 0;
    // Only the first signal is kept: a later SIGTERM does not replace a SIGINT that came earlier.
    caughtSignal.compare_exchange_strong(none, signal);
    stopFlag.store(true);
}

}  // namespace

StopSignals::StopSignals() {
    // Each new StopSignals starts with nothing caught.
    stopFlag = false;
    caughtSignal = 0;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Once caught, the next one has its default effect; interrupted calls go on.
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    // The previous actions are saved so that the destructor can put them back.
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
}

const std::atomic<bool>& StopSignals::flag() const {
    return stopFlag;
}

int StopSignals::caught() const {
    return caughtSignal.load();
}
