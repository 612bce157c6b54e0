// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "dialogs/new_device_addresses.h"
#include "links/device_table.h"

namespace {

void add(DeviceTable& table, const std::string& address, const std::string& name = "PS") {
    table.AddDevice("{\"name\":\"" + name + "\"}", address);
}

TEST(NewDeviceAddresses, ListsEachAddressOnceInTableOrder) {
    DeviceTable table;
    NewDeviceAddresses scan;
    EXPECT_TRUE(scan.take(table).isEmpty());
    add(table, "127.0.0.2");
    add(table, "127.0.0.3");
    EXPECT_EQ(scan.take(table), (QStringList{"127.0.0.2", "127.0.0.3"}));
    add(table, "127.0.0.2", "renamed");  // the same row again
    EXPECT_TRUE(scan.take(table).isEmpty());
    add(table, "127.0.0.4");
    EXPECT_EQ(scan.take(table), QStringList{"127.0.0.4"});
    EXPECT_TRUE(scan.take(table).isEmpty());
}

TEST(NewDeviceAddresses, ComparesWholeTextsWithWhatIsListed) {
    DeviceTable table;
    NewDeviceAddresses scan;
    // Items of the language file; one happens to be an address.
    scan.markListed({"wait...", "127.0.0.1", "127.0.0.2 "});
    add(table, "127.0.0.1");   // already listed
    add(table, "127.0.0.10");  // starts like a listed text
    add(table, "127.0.0.2");   // listed only with a trailing space
    EXPECT_EQ(scan.take(table), (QStringList{"127.0.0.10", "127.0.0.2"}));
}

TEST(NewDeviceAddresses, LargeTableTakesOnlyNewRowsAfterTheFirstCall) {
    DeviceTable table;
    for (int i = 0; i < 10000; ++i)
        add(table, "127.2." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    NewDeviceAddresses scan;
    const QStringList first = scan.take(table);
    ASSERT_EQ(first.size(), 10000);
    EXPECT_EQ(first.front(), QStringLiteral("127.2.0.0"));
    EXPECT_EQ(first.back(), QStringLiteral("127.2.39.15"));
    add(table, "127.3.0.1");
    EXPECT_EQ(scan.take(table), QStringList{"127.3.0.1"});
}

TEST(NewDeviceAddresses, ShorterTableIsLookedAtFromTheTop) {
    NewDeviceAddresses scan;
    {
        DeviceTable table;
        add(table, "127.0.0.2");
        add(table, "127.0.0.3");
        EXPECT_EQ(scan.take(table).size(), 2);
    }
    DeviceTable fresh;  // a table started again holds fewer rows than were seen
    add(fresh, "127.0.0.9");
    EXPECT_EQ(scan.take(fresh), QStringList{"127.0.0.9"});
}

}  // namespace
