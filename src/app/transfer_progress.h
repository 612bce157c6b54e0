// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QElapsedTimer>
#include <QString>

// The figures of a running transfer as the operator sees them: how much of the whole has
// gone out and at what rate, measured from start().
class TransferProgress {
  public:
    void start() { clock_.start(); }

    // Whole per cent of `total` that `sent` makes; 100 for an empty whole.
    static int percent(qint64 sent, qint64 total);
    // Bytes per second since start().
    qint64 rate(qint64 sent) const;
    // `format` with %1 the bytes sent, %2 the total and %3 the rate per second, each as a
    // size in the default locale's units ("12.5 MiB").
    QString text(const QString& format, qint64 sent, qint64 total) const;

  private:
    QElapsedTimer clock_;
};
