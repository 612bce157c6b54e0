// SPDX-License-Identifier: Apache-2.0
// The one store of devices added by hand, as the window and the gateway keep it.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "fleet/added_devices.h"

namespace {

void write(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<std::string> labels(const AddedDevices& a) {
    std::vector<std::string> out;
    for (const FleetTarget& t : a.list())
        out.push_back((t.way == Way::Net ? "net " : "mqtt ") + t.label() +
                      (t.port ? ":" + std::to_string(t.port) : ""));
    return out;
}

}  // namespace

// A devices.txt the window wrote before is read as it stands, and written back the same.
TEST(AddedDevices, ReadsTheWindowsFileAsItStands) {
    QTemporaryDir dir;
    const QString path = dir.filePath("devices.txt");
    write(path, "net 127.0.0.5\nnet 127.0.0.6:5001\nmqtt PS-7\n");
    AddedDevices added(path);
    QString error;
    ASSERT_TRUE(added.load(error)) << error.toStdString();
    EXPECT_EQ(labels(added),
              (std::vector<std::string>{"net 127.0.0.5", "net 127.0.0.6:5001", "mqtt PS-7"}));
    ASSERT_TRUE(added.add(FleetTarget{Way::Net, "127.0.0.8", 0, ""}, error)) << error.toStdString();
    AddedDevices again(path);
    ASSERT_TRUE(again.load(error)) << error.toStdString();
    EXPECT_EQ(labels(again), (std::vector<std::string>{"net 127.0.0.5", "net 127.0.0.6:5001",
                                                       "mqtt PS-7", "net 127.0.0.8"}));
}

// A gateway's state folder of an earlier version: its two lists are read until the first
// change writes the one file; nothing added there is lost.
TEST(AddedDevices, ReadsTheGatewaysTwoListsUntilTheFileIsWritten) {
    QTemporaryDir dir;
    write(dir.filePath("added-hosts"), "# comment\n127.0.0.5\n127.0.0.6:5001\n");
    write(dir.filePath("added-mqtt"), "PS-7\n");
    AddedDevices added(dir.filePath("devices.txt"), dir.path());
    QString error;
    ASSERT_TRUE(added.load(error)) << error.toStdString();
    EXPECT_EQ(labels(added),
              (std::vector<std::string>{"net 127.0.0.5", "net 127.0.0.6:5001", "mqtt PS-7"}));
    ASSERT_TRUE(added.remove(FleetTarget{Way::Net, "127.0.0.5", 0, ""}, 5000, error))
        << error.toStdString();
    EXPECT_EQ(read(dir.filePath("devices.txt")).split('\n').mid(1),
              (QList<QByteArray>{"net 127.0.0.6:5001", "mqtt PS-7", ""}));
    AddedDevices again(dir.filePath("devices.txt"), dir.path());
    ASSERT_TRUE(again.load(error)) << error.toStdString();
    EXPECT_EQ(labels(again), (std::vector<std::string>{"net 127.0.0.6:5001", "mqtt PS-7"}));
}

// A line that names no device is reported with its place; the good ones are kept.
TEST(AddedDevices, ABadLineIsReportedAndTheRestKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath("devices.txt");
    write(path, "net 127.0.0.5\nserial /dev/ttyS0\nnet 999.1.1.1\nmqtt a+b\nmqtt PS-7\n");
    AddedDevices added(path);
    QString error;
    EXPECT_FALSE(added.load(error));
    EXPECT_TRUE(error.startsWith(path + ":2: ")) << error.toStdString();
    EXPECT_EQ(labels(added), (std::vector<std::string>{"net 127.0.0.5", "mqtt PS-7"}));
}

TEST(AddedDevices, AFileThatCannotBeWrittenChangesNothing) {
    QTemporaryDir dir;
    AddedDevices added(dir.filePath("no-such-folder/devices.txt"));
    QString error;
    ASSERT_TRUE(added.load(error));
    EXPECT_FALSE(added.add(FleetTarget{Way::Net, "127.0.0.5", 0, ""}, error));
    EXPECT_TRUE(error.contains("cannot write")) << error.toStdString();
    EXPECT_TRUE(added.list().empty());
}
