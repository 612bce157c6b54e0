// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "links/link_set.h"
#include "protocol/device_session.h"
#include "support/tcp_peer.h"
#include "support/wire_bytes.h"
#include "usb_testbed.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kGetSystemInfo = R"({"cmd":"get_system_info"})";

std::string reply(const std::string& json) {
    return wire_packet(kCommandStart, json);
}

// A JSON text of exactly n bytes.
std::string jsonOfSize(size_t n) {
    const std::string head = R"({"name":")", tail = R"("})";
    return head + std::string(n - head.size() - tail.size(), 'x') + tail;
}

// Counts what the command functions ask of the USB link.
class RecordingLinks : public LinkSet {
  public:
    int opens = 0;
    std::vector<int32_t> writes;
    bool OpenUsb() override {
        ++opens;
        return LinkSet::OpenUsb();
    }
    bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override {
        writes.push_back(wlen);
        return LinkSet::WriteUSB(wbuf, wlen);
    }
};

class UsbLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!underUmockdev()) GTEST_SKIP() << "needs the umockdev preload (umockdev-wrapper)";
    }

    FakePrintServer attach() {
        EXPECT_TRUE(bed.load("print_server.umockdev"));
        return FakePrintServer(bed.deviceFd("/dev/usb/lp0"));
    }

    UsbTestbed bed;
    RecordingLinks links;
    DeviceSession session{links};
};

// Two sessions of one process on the same device (an operator's command while a version
// wait asks the device) take turns: the second command reaches the device only after the
// first has its reply, and each session gets its own.
TEST_F(UsbLinkTest, TwoSessionsOnOneDeviceTakeTurns) {
    FakePrintServer device = attach();
    LinkSet otherLinks;
    DeviceSession other{otherLinks};
    std::string first, second;
    std::thread a([&] { session.get_system_info(Way::Usb, first); });
    const std::string firstPacket = device.readPacket();
    std::thread b([&] { other.get_network_info(Way::Usb, second); });
    EXPECT_EQ(device.readAvailable(300), "") << "the second command waits for the first";
    device.send(reply(R"({"name":"first"})"));
    a.join();
    const std::string secondPacket = device.readPacket();
    device.send(reply(R"({"eth0":{}})"));
    b.join();

    EXPECT_NE(firstPacket.find("get_system_info"), std::string::npos);
    EXPECT_NE(secondPacket.find("get_network_info"), std::string::npos);
    EXPECT_EQ(first, R"({"name":"first"})");
    EXPECT_EQ(second, R"({"eth0":{}})") << otherLinks.LastError();
}

TEST_F(UsbLinkTest, GetSystemInfoWritesIts33BytesAndReadsTheReply) {
    FakePrintServer device = attach();
    const std::string answer = R"({"name":"PS-1","hw_ver":"1.0"})";
    std::string ret;
    bool ok = false;
    std::thread command([&] { ok = session.get_system_info(Way::Usb, ret); });
    const std::string got = device.readPacket();
    device.send(reply(answer));
    command.join();

    EXPECT_EQ(got, hexBytes("55 AA 19 00 3D 09 00 00") + kGetSystemInfo);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ret, answer);
    EXPECT_EQ(device.readAvailable(100), "") << "nothing but the packet is written";
    EXPECT_EQ(links.LastError(), "");
}

TEST_F(UsbLinkTest, FortyByteReplyLandsAtTheStartAndLeavesTheRestOfTheBuffer) {
    FakePrintServer device = attach();
    const std::string answer = reply(jsonOfSize(32));
    ASSERT_EQ(answer.size(), 40u);
    UsbLink& usb = links.usb;
    ASSERT_TRUE(usb.OpenUsb()) << usb.LastError();
    const std::string packet = wire_packet(kCommandStart, kGetSystemInfo);
    ASSERT_TRUE(usb.WriteUSB(reinterpret_cast<const uint8_t*>(packet.data()),
                             static_cast<int32_t>(packet.size())));
    EXPECT_EQ(device.readPacket(), packet);
    device.send(answer);

    std::vector<uint8_t> buf(kPacketBufferSize, 0xEE);
    uint32_t len = 0;
    EXPECT_TRUE(usb.ReadUSB(buf.data(), len));
    usb.CloseUSB();
    ASSERT_EQ(len, 40u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 40), answer);
    for (size_t i = 40; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << "byte " << i;
}

// usblp hands a long transfer over in pieces; the reply is whole once its header's size
// has come, up to the full packet buffer.
TEST_F(UsbLinkTest, ReplyArrivingInPiecesIsGatheredUpToTheAnnouncedSize) {
    FakePrintServer device = attach();
    for (const size_t jsonSize : {size_t{1500}, size_t{kMaxJsonSize}}) {
        SCOPED_TRACE(jsonSize);
        const std::string answer = jsonOfSize(jsonSize);
        const std::string packet = reply(answer);
        std::string ret;
        std::thread command([&] { session.get_network_info(Way::Usb, ret); });
        device.readPacket();
        device.send(packet.substr(0, 5));  // not even the whole header
        std::this_thread::sleep_for(50ms);
        device.send(packet.substr(5, 1019));
        std::this_thread::sleep_for(50ms);
        device.send(packet.substr(1024));
        command.join();
        EXPECT_EQ(ret, answer);
        EXPECT_EQ(links.LastError(), "");
    }
}

struct AbsentCase {
    const char* name;
    const char* devices;  // recorded devices in tests/usb/data; nullptr: nothing attached
    const char* reason;
};

void PrintTo(const AbsentCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbAbsent : public UsbLinkTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(UsbAbsent, CommandWritesNothingGivesAnEmptyReplyAndSaysWhyOnce) {
    if (GetParam().devices) {
        ASSERT_TRUE(bed.load(GetParam().devices));
    }
    // Another maker's printer is attached throughout: nothing may reach it.
    ASSERT_TRUE(bed.load("other_printer.umockdev"));
    FakePrintServer bystander(bed.deviceFd("/dev/usb/lp2"));

    std::string ret = "before:";
    EXPECT_TRUE(session.get_system_info(Way::Usb, ret));
    EXPECT_EQ(ret, "before:");
    EXPECT_TRUE(links.usbOpenFailed());
    // The open's reason survives the write and read that followed it.
    EXPECT_EQ(links.LastError(), GetParam().reason);
    EXPECT_EQ(bystander.readAvailable(100), "");

    UsbLink& usb = links.usb;
    const uint8_t byte = 0;
    uint32_t len = 7;
    EXPECT_FALSE(usb.OpenUsb());
    EXPECT_FALSE(usb.WriteUSB(&byte, 1));
    EXPECT_FALSE(usb.ReadUSB(session.RecvPacketBuffer, len));
    EXPECT_EQ(len, 0u);
    EXPECT_TRUE(usb.CloseUSB());
    EXPECT_TRUE(usb.CloseUSB());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, UsbAbsent,
    ::testing::Values(
        AbsentCase{"NothingAttached", nullptr, "no USB print server (0525:a4a8) is attached"},
        AbsentCase{"UpperCaseId", "upper_case_id.umockdev",
                   "no USB print server (0525:a4a8) is attached"},
        AbsentCase{"NoPrinterDriver", "unclaimed.umockdev",
                   "the USB print server (0525:a4a8) is attached, but no printer driver has "
                   "claimed it: load usblp (sudo modprobe usblp)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbLinkTest, SilentDeviceEndsTheReadAtTheTimeOut) {
    FakePrintServer device = attach();
    links.usb.setReadTimeoutMs(300);
    std::string ret;
    const auto start = Clock::now();
    std::thread command([&] { session.get_system_info(Way::Usb, ret); });
    EXPECT_EQ(device.readPacket().size(), 33u);
    command.join();
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(ret, "");
    EXPECT_EQ(links.LastError(),
              "no reply from the USB print server at /dev/usb/lp0 within 300 ms");
}

TEST_F(UsbLinkTest, UnplugDuringACommandGivesAnEmptyReplyAndTheNextFindsNoDevice) {
    FakePrintServer device = attach();
    std::string ret;
    bool ok = false;
    std::thread command([&] { ok = session.get_system_info(Way::Usb, ret); });
    EXPECT_EQ(device.readPacket().size(), 33u);
    device.hangUp();
    bed.uevent(kLp0Syspath, "remove");
    bed.unplug(kServerSyspath);
    command.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(ret, "");
    EXPECT_EQ(links.LastError(), "the USB print server at /dev/usb/lp0 went away");

    EXPECT_TRUE(session.get_system_info(Way::Usb, ret));
    EXPECT_EQ(ret, "");
    EXPECT_EQ(links.LastError(), "no USB print server (0525:a4a8) is attached");
    EXPECT_EQ(links.usb.state().PrintAddr, "/dev/usb/lp0");
}

TEST_F(UsbLinkTest, FirmwareGoesOutIn4096ByteChunksOnOneOpenNode) {
    FakePrintServer device = attach();
    std::string file(4097, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    const int32_t crc = get_crc(file.data(), static_cast<int32_t>(file.size()));
    std::istringstream ms(file);

    std::string announced, finished;
    std::thread command([&] {
        session.set_update(Way::Usb, announced, "fw.bin", static_cast<int32_t>(file.size()), crc);
        session.update_sendfile(Way::Usb, finished, ms);
    });
    const std::string announcement = device.readPacket();
    device.send(reply(R"({"result":"1"})"));
    const std::string data = device.read(file.size());
    const std::string extra = device.readAvailable(100);
    device.send(reply(R"({"result":"2"})"));
    command.join();

    EXPECT_EQ(announcement, wire_packet(kCommandStart, R"({"cmd":"set_update","filename":"fw.bin",)"
                                                       R"("filesize":"4097","crc":")" +
                                                           std::to_string(crc) + R"("})"));
    EXPECT_EQ(announced, R"({"result":"1"})");
    EXPECT_TRUE(data == file) << "the file arrives byte for byte";
    EXPECT_EQ(extra, "");
    EXPECT_EQ(finished, R"({"result":"2"})");
    EXPECT_EQ(links.opens, 2) << "one open for the announcement, one for the data";
    ASSERT_EQ(links.writes.size(), 3u);
    EXPECT_EQ(links.writes[1], 4096);
    EXPECT_EQ(links.writes[2], 1);
}

TEST_F(UsbLinkTest, NodeWithoutPermissionNamesTheGroupAndTheUdevRule) {
    attach();
    // Let an ordinary user reach the test bed itself; only the node stays closed.
    namespace fs = std::filesystem;
    const fs::path root = bed.rootDir();
    fs::permissions(root, fs::perms::all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink())
            fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    }
    ASSERT_EQ(chmod("/dev/usb/lp0", 0), 0);

    std::string ret;
    asOrdinaryUser([&] { session.get_system_info(Way::Usb, ret); });
    EXPECT_EQ(ret, "");
    EXPECT_TRUE(links.usbOpenFailed());
    const std::string why = links.LastError();
    EXPECT_NE(why.find("cannot open the USB print server at /dev/usb/lp0: permission denied."),
              std::string::npos)
        << why;
    EXPECT_NE(why.find("data/udev/60-ondra-print-server.rules into /etc/udev/rules.d/"),
              std::string::npos)
        << why;
}

}  // namespace
