// SPDX-License-Identifier: Apache-2.0
#include "ui/app_icon.h"

QIcon appIcon() {
    // Rendered at each size asked for, so the title bar and the task switcher stay sharp.
    QIcon icon(QStringLiteral(":/ondra/icons/ondra.svg"));
    if (icon.availableSizes().isEmpty() && icon.pixmap(64).isNull()) return QIcon();
    return icon;
}
