// SPDX-License-Identifier: Apache-2.0
// The fault modes: each misbehaves the way it says, and ondractl reports what it got.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <chrono>

#include "protocol/packet.h"
#include "sim_harness.h"
#include "support/wire_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kInfo = R"({"cmd":"get_system_info"})";

// start() puts --fault and its mode ahead of any extra options; info() runs ondractl info with its
// --timeout in ms.
class SimFault : public ::testing::Test {
  protected:
    void start(const QString& fault, const QStringList& more = {}) {
        std::string error;
        ASSERT_TRUE(sim.start(QStringList{"--fault", fault} + more, error)) << error;
    }
    CtlResult info(int timeoutMs = 3000) {
        return ondractl(at(sim) + QStringList{"--timeout", QString::number(timeoutMs), "info"});
    }
    SimProcess sim;
};

bool isJsonObject(const QByteArray& text) {
    // Only a JSON object counts; arrays, plain values and unparsable text do not.
    QJsonParseError e{};
    return QJsonDocument::fromJson(text, &e).isObject();
}

TEST_F(SimFault, SilentTakesTheCommandAndNeverAnswers) {
    start("silent");
    RawConnection conn(sim.address(), sim.port());
    ASSERT_TRUE(conn.send(wire_packet(kCommandStart, kInfo)));
    std::string got;
    // Silent keeps the connection open for the whole 500 ms watched and sends nothing.
    EXPECT_FALSE(conn.closedWithin(500, &got)) << "the connection stays open";
    EXPECT_EQ(got, "");

    const auto begun = Clock::now();
    // Given 500 ms, ondractl must give up with status 1 and print nothing; the 10 s bound catches
    // a tool that waits far past its own timeout.
    const CtlResult r = info(500);
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(10));
}

TEST_F(SimFault, SlowAnswersAfterItsDelay) {
    start("slow", {"--slow-ms", "800"});
    RawConnection conn(sim.address(), sim.port());
    ASSERT_TRUE(conn.send(wire_packet(kCommandStart, kInfo)));
    // With an 800 ms delay, a 200 ms read gets nothing, while a 5 s wait gets the whole reply.
    EXPECT_EQ(conn.read(1, 200), "") << "nothing before the delay";
    EXPECT_TRUE(isJsonObject(QByteArray::fromStdString(conn.readReply(5000))));

    EXPECT_EQ(info(200).status, 1) << "a wait shorter than the delay gets nothing";
    // Given 5000 ms, ondractl waits out the 800 ms delay, exits 0 and prints the JSON object.
    const CtlResult patient = info(5000);
    EXPECT_EQ(patient.status, 0) << patient.err.toStdString();
    EXPECT_TRUE(isJsonObject(patient.out.trimmed()));
}

TEST_F(SimFault, SplitSendsTheReplyInTwoParts) {
    start("split", {"--split-ms", "500"});
    RawConnection conn(sim.address(), sim.port());
    ASSERT_TRUE(conn.send(wire_packet(kCommandStart, kInfo)));
    const std::string first = conn.receiveOnce();
    // The first receive holds the 8-byte header plus 2 text bytes, under the command start mark.
    // The rest is therefore the announced size less 2, and the two parts of the text join to one
    // JSON object.
    EXPECT_EQ(first.size(), 10u);
    const THead head = read_head(first.data());
    EXPECT_EQ(head.start, kCommandStart);
    std::string rest;
    EXPECT_TRUE(conn.closedWithin(5000, &rest));
    EXPECT_EQ(rest.size(), head.size - 2u);
    EXPECT_TRUE(isJsonObject(QByteArray::fromStdString(first.substr(8) + rest)));

    // The tool reads on until the announced size has come: the whole reply.
    const CtlResult r = info();
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_TRUE(r.out.endsWith('\n'));
    // ondractl prints the reply text followed by one newline.
    EXPECT_EQ(r.out.chopped(1), QByteArray::fromStdString(first.substr(8) + rest));
}

TEST_F(SimFault, CloseEndsTheConnectionWithoutAReply) {
    start("close");
    RawConnection conn(sim.address(), sim.port());
    ASSERT_TRUE(conn.send(wire_packet(kCommandStart, kInfo)));
    std::string got;
    EXPECT_TRUE(conn.closedWithin(3000, &got));
    EXPECT_EQ(got, "");

    const CtlResult r = info();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("closed")) << r.err.toStdString();
}

TEST_F(SimFault, OversizeAnnouncesMoreThanItSends) {
    start("oversize");
    const std::string reply =
        exchange(sim.address(), sim.port(), wire_packet(kCommandStart, kInfo));
    ASSERT_GE(reply.size(), 8u);
    // The announced size is 16 more than what came, so 100 text bytes would be announced as 116.
    EXPECT_EQ(read_head(reply.data()).size, reply.size() - 8 + 16);

    // What arrived is printed; the status says the reply is malformed.
    const CtlResult r = info();
    EXPECT_EQ(r.status, 5) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("malformed reply: the reply is cut short")) << r.err.toStdString();
    // The 16 missing bytes appear as zero bytes before the newline; removing those 17 bytes leaves
    // the JSON that did arrive.
    ASSERT_TRUE(r.out.endsWith(QByteArray(16, '\0') + '\n')) << r.out.toStdString();
    EXPECT_TRUE(isJsonObject(r.out.chopped(17)));
}

TEST_F(SimFault, GarbageIsAWellFramedReplyThatIsNotJson) {
    start("garbage");
    const std::string text = command(sim.address(), sim.port(), kInfo);
    // command() returns text only when the start mark, size and checksum are right, so a non-empty
    // result shows the framing is correct while the text is not JSON.
    EXPECT_FALSE(text.empty()) << "framed with a correct header";
    EXPECT_FALSE(isJsonObject(QByteArray::fromStdString(text)));

    const CtlResult r = info();
    EXPECT_EQ(r.status, 5) << r.err.toStdString();
    // Status 5 covers both malformed cases; the message tells them apart.
    EXPECT_TRUE(r.err.contains("malformed reply: the text is not JSON")) << r.err.toStdString();
    EXPECT_FALSE(r.out.trimmed().isEmpty());
    EXPECT_FALSE(isJsonObject(r.out.trimmed()));
}

}  // namespace
