// SPDX-License-Identifier: Apache-2.0
#include "fleet/verified_update.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// Pause between two version questions.
constexpr auto kAskAgainAfter = std::chrono::seconds(1);

// Asks for the system information once; true with the version when the device answered.
bool ask_version(DeviceSession& session, int32_t way, std::string& version, std::string& why) {
    std::string reply;
    // An empty reply counts as no answer, and the session's outcome gives the reason when it has
    // one.
    session.get_system_info(way, reply);
    if (reply.empty()) {
        why = session.outcome().reason.empty() ? "no reply" : session.outcome().reason;
        return false;
    }
    if (!software_version(reply, session.codePage(), version)) {
        why = "the system information holds no software version";
        return false;
    }
    return true;
}

// The version check after an update: asks until the device reports a version other than
// `before`, or `waitMs` have passed (it may restart in between). The one place a rollout
// checks versions; the single-device update's check can take its place once it exists.
bool check_new_version(DeviceSession& session, int32_t way, const std::string& before, int waitMs,
                       std::string& after, std::string& reason) {
    // The whole wait is measured from the first question, including the time each question takes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    std::string why;
    bool answered = false;
    for (;;) {
        answered = ask_version(session, way, after, why);
        if (answered && after != before) return true;
        // At least one question is always asked, even for waitMs 0. The loop stops when the next
        // question would fall at or past the deadline rather than sleeping beyond it.
        if (Clock::now() + kAskAgainAfter >= deadline) break;
        std::this_thread::sleep_for(kAskAgainAfter);
    }
    // Whole seconds, truncated: 1500 ms reads "1 s".
    const std::string waited = std::to_string(waitMs / 1000) + " s";
    // `answered` is that of the last round only: a device that answered early and then went quiet
    // is reported as not answering.
    reason = answered ? "the device still reports version " + before + " after " + waited
                      : "no software version from the device within " + waited + ": " + why;
    return false;
}

std::string update_failure(const UpdateOutcome& out) {
    std::string what;
    // Refusals and the not-supported and link cases give a fixed text or the outcome's own reason.
    // The others add the outcome's reason when it has one.
    switch (out.result) {
        case UpdateResult::Done:
            return {};
        case UpdateResult::NotSupported:
        case UpdateResult::LinkNotOpened:
            return out.reason;
        case UpdateResult::AnnounceRefused:
            return "the device refused the update";
        case UpdateResult::AnnounceNoAnswer:
            what = "the device did not accept the update";
            break;
        case UpdateResult::TransferFailed:
            what = "the transfer failed";
            break;
        case UpdateResult::FinalRefused:
            return "the device reports that the update failed";
        case UpdateResult::FinalNoAnswer:
            what = "no final answer from the device";
            break;
    }
    return out.reason.empty() ? what : what + ": " + out.reason;
}

}  // namespace

bool software_version(const std::string& reply, const CodePage& codePage, std::string& version) {
    // The reply arrives in the device's code page and is turned into UTF-8 before JSON parsing.
    const std::string utf8 = codePage.toUtf8(reply);
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())));
    // A reply that is no JSON object gives an empty object, so "software" is undefined and the
    // function returns false.
    const QJsonValue v = doc.object().value(QStringLiteral("software"));
    if (v.isString()) {
        version = v.toString().toStdString();
    } else if (v.isDouble()) {
        // A numeric version goes through QString::number's default format: 1.20 becomes "1.2".
        version = QString::number(v.toDouble()).toStdString();
    } else {
        return false;
    }
    return true;
}

VerifiedUpdate verified_update(DeviceSession& session, int32_t way, const FirmwareImage& image,
                               const std::string& deviceName, int verifyWaitMs) {
    VerifiedUpdate v;
    std::string why;
    // Without a first version no update is started, since the later check has nothing to compare
    // against.
    if (!ask_version(session, way, v.versionBefore, why)) {
        v.reason = "before the update: " + why;
        return v;
    }
    v.update = run_firmware_update(session, way, image, deviceName);
    if (!v.update.ok()) {
        v.reason = update_failure(v.update);
        return v;
    }
    // `ok` comes only from the version check; a finished transfer alone does not count.
    v.ok = check_new_version(session, way, v.versionBefore, verifyWaitMs, v.versionAfter, v.reason);
    return v;
}
