// SPDX-License-Identifier: Apache-2.0
// Firmware transfer: the announcement, the raw bytes in any chunking, the final verdict.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "protocol/packet.h"
#include "sim_harness.h"
#include "support/wire_bytes.h"

namespace {

// Empty or unparsable reply text gives an empty object, whose result reads as an empty string.
QJsonObject parse(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// The offer sends filesize and crc as decimal strings inside a framed set_update command.
std::string offer(const std::string& filename, long long size, long long crc) {
    return wire_packet(kCommandStart, R"({"cmd":"set_update","filename":")" + filename +
                                          R"(","filesize":")" + std::to_string(size) +
                                          R"(","crc":")" + std::to_string(crc) + R"("})");
}

// Byte sum as the tool announces it: signed 32-bit, wrapped.
int32_t signedSum(const std::string& bytes) {
    // get_crc returns the sum as int32_t. For 8,500,000 bytes of 0xFF the sum, 2,167,500,000,
    // exceeds 2,147,483,647 and wraps to -2,127,467,296, the negative crc asserted below.
    return get_crc(bytes.data(), static_cast<int32_t>(bytes.size()));
}

class SimFirmware : public ::testing::Test {
  protected:
    void start(const QStringList& args = {}) {
        std::string error;
        ASSERT_TRUE(sim.start(args, error)) << error;
    }
    // The software member is what an installed update changes.
    QString software() {
        return query(sim.address(), sim.port(), R"({"cmd":"get_system_info"})")
            .value("software")
            .toString();
    }
    SimProcess sim;
};

TEST_F(SimFirmware, TransferWhoseSumPassesTwoToThe31IsInstalled) {
    start();
    const QString before = software();
    // 0xFF bytes summing past 2^31: announced with a minus sign.
    const std::string data(8'500'000, '\xFF');
    const int32_t crc = signedSum(data);
    ASSERT_LT(crc, 0);

    RawConnection conn(sim.address(), sim.port());
    ASSERT_TRUE(conn.send(offer("fw-2.bin", static_cast<long long>(data.size()), crc)));
    // The first reply only accepts the offer; the verdict comes after all the bytes.
    EXPECT_EQ(parse(conn.readReply()).value("result").toString(), "1");
    // Any chunking: one byte, an odd piece, then the rest.
    ASSERT_TRUE(conn.send(data.substr(0, 1)));
    ASSERT_TRUE(conn.send(data.substr(1, 4099)));
    ASSERT_TRUE(conn.send(data.substr(4100)));
    // The 10 s wait allows for the device to receive and sum 8.5 MB.
    const QJsonObject verdict = parse(conn.readReply(10000));
    EXPECT_EQ(verdict.value("result").toString(), "1")
        << QJsonDocument(verdict).toJson().toStdString();
    EXPECT_NE(software(), before);
}

TEST_F(SimFirmware, DataInTheSameSegmentAsTheAnnouncementCounts) {
    start();
    const std::string data = "0123456789";
    RawConnection conn(sim.address(), sim.port());
    // The offer and all ten bytes go in one send; the device must still answer twice, first
    // accepting the offer and then accepting the transfer.
    ASSERT_TRUE(conn.send(offer("fw.bin", 10, signedSum(data)) + data));
    EXPECT_EQ(parse(conn.readReply()).value("result").toString(), "1");
    EXPECT_EQ(parse(conn.readReply()).value("result").toString(), "1");
}

TEST_F(SimFirmware, CorruptedTransferIsRefused) {
    start();
    const QString before = software();
    const std::string data(10000, 'x');
    RawConnection conn(sim.address(), sim.port());
    // The announced crc is one above the real sum: the offer is accepted, the verdict is a
    // mismatch, and the software stays as it was.
    ASSERT_TRUE(conn.send(offer("fw.bin", 10000, signedSum(data) + 1)));
    EXPECT_EQ(parse(conn.readReply()).value("result").toString(), "1");
    ASSERT_TRUE(conn.send(data));
    const QJsonObject verdict = parse(conn.readReply());
    EXPECT_EQ(verdict.value("result").toString(), "0");
    EXPECT_EQ(verdict.value("error").toString(), "checksum mismatch");
    EXPECT_EQ(software(), before);
}

TEST_F(SimFirmware, OffersOutsideTheLimitsAreRefused) {
    start({"--max-firmware", "1000"});
    // With --max-firmware 1000, 1001 is one byte too many, and 4294967296 is one above the top of
    // the crc range. A missing crc is refused by name, and each refusal ends the connection.
    const struct {
        std::string bytes;
        QString why;
    } cases[] = {
        {offer("empty.bin", 0, 0), "empty firmware file"},
        {offer("big.bin", 1001, 1), "firmware file too large (at most 1000 bytes)"},
        {offer("neg.bin", -5, 0), "filesize must be 0 to 2147483647"},
        {offer("crc.bin", 10, 4294967296LL), "crc must be -2147483648 to 4294967295"},
        {wire_packet(kCommandStart, R"({"cmd":"set_update","filename":"x","filesize":"10"})"),
         "missing crc"},
    };
    for (const auto& c : cases) {
        RawConnection conn(sim.address(), sim.port());
        ASSERT_TRUE(conn.send(c.bytes));
        const QJsonObject reply = parse(conn.readReply());
        EXPECT_EQ(reply.value("result").toString(), "0") << c.why.toStdString();
        EXPECT_EQ(reply.value("error").toString(), c.why);
        EXPECT_TRUE(conn.closedWithin(3000)) << c.why.toStdString();
    }
}

TEST_F(SimFirmware, StalledTransferIsAnsweredAsIncomplete) {
    start({"--idle-ms", "300"});
    RawConnection conn(sim.address(), sim.port());
    // With --idle-ms 300, sending 40 of the 100 announced bytes and then nothing gives an
    // incomplete verdict naming both counts.
    ASSERT_TRUE(conn.send(offer("fw.bin", 100, 100)));
    EXPECT_EQ(parse(conn.readReply()).value("result").toString(), "1");
    ASSERT_TRUE(conn.send(std::string(40, '\x01')));
    const QJsonObject verdict = parse(conn.readReply(5000));
    EXPECT_EQ(verdict.value("result").toString(), "0");
    EXPECT_EQ(verdict.value("error").toString(), "transfer incomplete: 40 of 100 bytes");
}

TEST_F(SimFirmware, OndractlUpdate) {
    start();
    QTemporaryDir dir;
    QFile empty(dir.filePath("empty.bin"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile big(dir.filePath("fw-big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(8'500'000, '\xFF'));  // byte sum beyond 2^31
    big.close();

    const QString before = software();
    const CtlResult refused = ondractl(at(sim) + QStringList{"update", empty.fileName()});
    // ondractl refuses the empty file with status 4 and still prints the device's result 0 reply;
    // the software stays unchanged.
    EXPECT_EQ(refused.status, 4) << refused.err.toStdString();
    EXPECT_EQ(parse(refused.out.trimmed().toStdString()).value("result").toString(), "0");
    EXPECT_EQ(software(), before);

    // The 8.5 MB file of 0xFF bytes carries the negative crc through the tool: status 0, result 1
    // and new software.
    const CtlResult accepted = ondractl(at(sim) + QStringList{"update", big.fileName()});
    EXPECT_EQ(accepted.status, 0) << accepted.err.toStdString();
    EXPECT_EQ(parse(accepted.out.trimmed().toStdString()).value("result").toString(), "1")
        << accepted.out.toStdString();
    EXPECT_NE(software(), before);
}

}  // namespace
