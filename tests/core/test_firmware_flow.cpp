// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>
#include <mutex>

#include "net_fixture.h"
#include "protocol/firmware_flow.h"

namespace {

using FirmwareFlow = NetFixture;

// Fills byte i with (i * 13 + 5) truncated to a char and computes crc as the unsigned sum of all
// bytes. The announcement's crc can therefore be predicted.
FirmwareImage imageOf(size_t n) {
    FirmwareImage image;
    image.name = "fw.bin";
    image.bytes.resize(n);
    // uint32_t wraps modulo 2^32, which matches an int32 crc once it is cast.
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        image.bytes[i] = static_cast<char>(i * 13 + 5);
        sum += static_cast<unsigned char>(image.bytes[i]);
    }
    image.crc = static_cast<int32_t>(sum);
    return image;
}

// The device's side: answers the announcement with `first` (nothing when empty), takes
// whatever data follows within a short wait, answers it with `last`.
struct ScriptedDevice {
    std::string first, last;
    std::mutex m;
    std::string announcement, data;

    // With first empty the device never answers; it just holds the connection for up to 3000 ms.
    // Otherwise it answers, collects whatever data comes within 500 ms and answers again only when
    // last is set.
    void handle(TcpPeer::Conn& c, size_t filesize) {
        const std::string head = c.read(8);
        const std::string text = c.read(read_head(head.data()).size);
        {
            std::lock_guard l(m);
            announcement = text;
        }
        if (first.empty()) {
            c.waitClosed(3000);
            return;
        }
        c.send(reply(first));
        // When the tool sends no data, this read gives up after the wait and data stays empty.
        const std::string got = c.read(filesize, 500);
        {
            std::lock_guard l(m);
            data = got;
        }
        if (!last.empty()) c.send(reply(last));
        c.waitClosed(3000);
    }
};

}  // namespace

// Either "1" or the number 1 accepts the announcement, and either "0" or 0 refuses it. Silence,
// text that is not JSON, or JSON without a result field all count as no answer. The file goes out
// only after the announcement is accepted, and the final answer then decides between Done,
// FinalRefused and FinalNoAnswer.
TEST_F(FirmwareFlow, EachAnswerLeadsToItsResultAndDataGoesOutOnlyWhenAccepted) {
    struct Case {
        const char* first;
        const char* last;
        UpdateResult result;
        bool dataSent;
    };
    const Case cases[] = {
        {R"({"result":"1"})", R"({"result":"1"})", UpdateResult::Done, true},
        {R"({"result":1})", R"({"result":"1"})", UpdateResult::Done, true},
        {R"({"result":"0"})", "", UpdateResult::AnnounceRefused, false},
        {R"({"result":0})", "", UpdateResult::AnnounceRefused, false},
        {"", "", UpdateResult::AnnounceNoAnswer, false},
        {"not json", "", UpdateResult::AnnounceNoAnswer, false},
        {R"({"state":"ok"})", "", UpdateResult::AnnounceNoAnswer, false},
        {R"({"result":"1"})", R"({"result":"0"})", UpdateResult::FinalRefused, true},
        {R"({"result":"1"})", "", UpdateResult::FinalNoAnswer, true},
        {R"({"result":"1"})", "garbage", UpdateResult::FinalNoAnswer, true},
    };
    const FirmwareImage image = imageOf(10000);
    for (const Case& c : cases) {
        ScriptedDevice dev;
        dev.first = c.first;
        dev.last = c.last;
        auto peer =
            startPeer([&](TcpPeer::Conn& conn) { dev.handle(conn, image.bytes.size()); }, 300);
        const UpdateOutcome out = run_firmware_update(session, 1, image, "fw.bin");
        peer.reset();  // the device has seen all it will see
        SCOPED_TRACE(std::string("answers: ") + c.first + " / " + c.last);
        EXPECT_EQ(out.result, c.result) << out.reason;
        EXPECT_EQ(out.dataSent(), c.dataSent);
        EXPECT_EQ(dev.data, c.dataSent ? image.bytes : std::string());
        // The announcement must hold the file name, the size 10000 and the imageOf crc in decimal.
        EXPECT_EQ(dev.announcement,
                  "{\"cmd\":\"set_update\",\"filename\":\"fw.bin\",\"filesize\":\"10000\","
                  "\"crc\":\"" +
                      std::to_string(image.crc) + "\"}");
        if (c.result != UpdateResult::Done) {
            // Every result other than Done carries a reason.
            EXPECT_FALSE(out.reason.empty());
        }
    }
}

TEST_F(FirmwareFlow, ProgressCountsUpToTheAnnouncedSize) {
    // 3 × 4096 + 7 = 12295 bytes, so progress reports 4096, 8192, 12288 and finally 12295, each
    // with a total of 12295.
    const FirmwareImage image = imageOf(3 * 4096 + 7);
    ScriptedDevice dev;
    dev.first = R"({"result":"1"})";
    dev.last = R"({"result":"1"})";
    auto peer = startPeer([&](TcpPeer::Conn& c) { dev.handle(c, image.bytes.size()); });
    std::vector<std::pair<int64_t, int64_t>> seen;
    const UpdateOutcome out =
        run_firmware_update(session, 1, image, "fw.bin",
                            [&](int64_t sent, int64_t total) { seen.emplace_back(sent, total); });
    EXPECT_TRUE(out.ok()) << out.reason;
    const int64_t total = image.size();
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{
                        {4096, total}, {8192, total}, {12288, total}, {total, total}}));
}

TEST_F(FirmwareFlow, MqttIsRefusedBeforeAnythingIsSent) {
    auto peer = startPeer([](TcpPeer::Conn& c) { c.read(1, 200); });
    // Passing 2 instead of 1 gives NotSupported, and no connection is opened.
    const UpdateOutcome out = run_firmware_update(session, 2, imageOf(100), "fw.bin");
    EXPECT_EQ(out.result, UpdateResult::NotSupported);
    EXPECT_EQ(peer->connections(), 0);
}

TEST(FirmwareFile, IsReadOnceAndOnlyWhenItIsARegularFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    { std::ofstream(base + "/fw.bin", std::ios::binary) << std::string(5000, '\x81'); }
    // The FIFO has no writer, and under POSIX opening it for reading would block. Rejecting it as
    // not a regular file keeps load_firmware from hanging.
    ASSERT_EQ(mkfifo((base + "/pipe").c_str(), 0600), 0);

    FirmwareImage image;
    std::string error;
    ASSERT_TRUE(load_firmware(base + "/fw.bin", image, error)) << error;
    EXPECT_EQ(image.name, "fw.bin");
    // name keeps only the last path component, and size is the byte count.
    EXPECT_EQ(image.size(), 5000);
    // crc is the byte sum: 5000 × 0x81 = 645000.
    EXPECT_EQ(static_cast<uint32_t>(image.crc), 5000u * 0x81);

    struct Bad {
        std::string path;
        std::string says;
    };
    // A missing file reports "cannot open" with the system's error text, while a directory or a
    // FIFO reports "is not a regular file".
    const Bad bad[] = {
        {base + "/missing.bin", "cannot open " + base + "/missing.bin: No such file or directory"},
        {base, base + " is not a regular file"},
        {base + "/pipe", base + "/pipe is not a regular file"},
    };
    for (const Bad& b : bad) {
        std::string why;
        EXPECT_FALSE(load_firmware(b.path, image, why)) << b.path;
        EXPECT_EQ(why, b.says);
    }
}
