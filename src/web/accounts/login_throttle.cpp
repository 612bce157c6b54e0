// SPDX-License-Identifier: Apache-2.0
#include "web/accounts/login_throttle.h"

#include <algorithm>

qint64 LoginThrottle::waitMs(const QString& key, qint64 nowMs) const {
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd()) return 0;
    return std::max<qint64>(0, it->lockedUntil - nowMs);
}

void LoginThrottle::failed(const QString& key, qint64 nowMs) {
    // Bounded: a flood of spoofed names must not grow the table without end. Dropping the
    // table costs attackers nothing they could not get by waiting out the cap.
    if (entries_.size() > 100000 && !entries_.contains(key)) entries_.clear();
    Entry& e = entries_[key];
    ++e.failures;
    if (e.failures <= free_) return;
    const int doublings = std::min(e.failures - free_ - 1, 30);
    const qint64 delay = std::min(capMs_, baseMs_ << doublings);
    e.lockedUntil = nowMs + delay;
}
