// SPDX-License-Identifier: Apache-2.0
#include "app/transfer_progress.h"

#include <QLocale>
#include <algorithm>

int TransferProgress::percent(qint64 sent, qint64 total) {
    if (total <= 0) return 100;
    return static_cast<int>(std::clamp<qint64>(sent * 100 / total, 0, 100));
}

qint64 TransferProgress::rate(qint64 sent) const {
    const qint64 ms = clock_.isValid() ? std::max<qint64>(clock_.elapsed(), 1) : 1;
    return sent * 1000 / ms;
}

QString TransferProgress::text(const QString& format, qint64 sent, qint64 total) const {
    const QLocale locale;
    return format.arg(locale.formattedDataSize(sent), locale.formattedDataSize(total),
                      locale.formattedDataSize(rate(sent)));
}
