// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

// Slows password guessing: after a few failures for one account or from one address, the
// next attempt is refused until a delay has passed, the delay doubling with each further
// failure up to a cap. Refusing (429) instead of waiting keeps the event loop free; the
// right password works again once the delay is over. Keys are "user:NAME", "addr:ADDRESS".
class LoginThrottle {
  public:
    LoginThrottle(qint64 baseMs, qint64 capMs, int freeFailures = 3)
        : baseMs_(baseMs), capMs_(capMs), free_(freeFailures) {}

    // Milliseconds until `key` may try again; 0 when it may now.
    qint64 waitMs(const QString& key, qint64 nowMs) const;
    void failed(const QString& key, qint64 nowMs);
    void succeeded(const QString& key) { entries_.remove(key); }
    // Logins refused for a wrong name or password since the start, for /metrics.
    void countRefused() { ++refused_; }
    qint64 refused() const { return refused_; }

    // Password checks under way: each takes an Argon2id's memory, so only a few run or
    // wait at once and a login beyond them is turned away (503) rather than queued.
    static constexpr int kMaxChecks = 8;
    bool beginCheck() { return checks_ < kMaxChecks ? (++checks_, true) : false; }
    void endCheck() { --checks_; }

  private:
    struct Entry {
        int failures = 0;
        qint64 lockedUntil = 0;
    };
    qint64 baseMs_;
    qint64 capMs_;
    int free_;
    int checks_ = 0;
    qint64 refused_ = 0;
    QHash<QString, Entry> entries_;
};
