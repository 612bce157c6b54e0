// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstddef>

class DeviceTable;

// Which device addresses a drop-down list does not hold yet. Each call looks only at the
// table rows added since the previous call and compares whole texts exactly against
// everything listed so far, so a refresh costs the new rows, not the whole table. The
// outcome equals comparing every row with every item on every refresh, provided the list
// changes only by the texts passed to markListed() and those returned by take().
class NewDeviceAddresses {
  public:
    // Texts already in the list (e.g. items from the language file).
    void markListed(const QStringList& texts);

    // Addresses of rows not looked at before whose text is not listed yet, in table
    // order, each once; they count as listed from now on.
    QStringList take(const DeviceTable& table);

  private:
    size_t rowsSeen_ = 0;
    QSet<QString> listed_;
};
