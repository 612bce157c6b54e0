// SPDX-License-Identifier: Apache-2.0
#include "dialogs/new_device_addresses.h"

#include "links/device_table.h"

void NewDeviceAddresses::markListed(const QStringList& texts) {
    for (const QString& text : texts) listed_.insert(text);
}

QStringList NewDeviceAddresses::take(const DeviceTable& table) {
    const auto& rows = table.rows();
    // Rows are never removed; should a table ever start again, look at it from the top.
    if (rows.size() < rowsSeen_) rowsSeen_ = 0;
    QStringList fresh;
    for (; rowsSeen_ < rows.size(); ++rowsSeen_) {
        const QString address = QString::fromStdString(rows[rowsSeen_].address);
        if (listed_.contains(address)) continue;
        listed_.insert(address);
        fresh << address;
    }
    return fresh;
}
