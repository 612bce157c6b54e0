// SPDX-License-Identifier: Apache-2.0
#include "cli/fleet_output.h"

#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <algorithm>

#include "cli/fleet_json.h"
#include "common/json_string.h"
#include "protocol/device_reply.h"

// Lines are built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) where a short
// literal is put in front of a temporary string (":" + std::to_string(n)).

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;
// Output lines held for the writer at the most, in bytes.
constexpr size_t kMostPending = 256 * 1024;

// Text for the terminal: control bytes (a device's words may hold any) as "?".
std::string printable(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return text;
}

}  // namespace

std::string report_line(const DeviceReport& r, const CodePage& codePage) {
    std::string line = "{\"target\":";
    line += json_string(codePage.isUtf8() ? r.target : codePage.toUtf8(r.target));
    if (r.port != 0) {
        line += ",\"port\":";
        line += std::to_string(r.port);
    }
    line += r.ok() ? ",\"ok\":true" : ",\"ok\":false";
    if (r.skipped()) line += ",\"skipped\":true";
    if (!r.reply.empty()) {
        const bool readBefore = r.replyCompact || r.replyObject;
        const DeviceReply read = readBefore ? DeviceReply{} : read_device_reply(r.reply, codePage);
        if (r.replyCompact) {
            line += ",\"reply\":";
            line += *r.replyCompact;
        } else if (r.replyObject || read.isObject()) {
            const QJsonObject& object = r.replyObject ? *r.replyObject : read.object;
            line += ",\"reply\":";
            append_compact_json(line, QJsonValue(object));
        } else {
            line += ",\"reply_text\":";
            line += json_string(codePage.toUtf8(r.reply));
        }
    }
    if (!r.error.empty()) {
        line += ",\"error\":";
        line += json_string(r.error);
    }
    // What the job found out, each member where it applies, in this order.
    const auto member = [&line](const char* key, const QJsonValue& value) {
        line += ",\"";
        line += key;
        line += "\":";
        append_compact_json(line, value);
    };
    // Versions as the rollout has always shown them: the device's bytes read as UTF-8.
    if (r.softwareBefore) member("software_before", QString::fromStdString(*r.softwareBefore));
    if (r.softwareAfter) member("software_after", QString::fromStdString(*r.softwareAfter));
    if (r.restored) {
        QJsonArray restored;
        for (const std::string& what : *r.restored) restored.append(QString::fromStdString(what));
        member("restored", restored);
    }
    if (r.commands) {
        member("dry_run", true);
        member("commands", *r.commands);
    }
    if (r.name) member("name", *r.name);
    line += '}';
    return line;
}

FleetOutput::FleetOutput(CodePage codePage, size_t total, std::string done, bool listFailed)
    : codePage_(std::move(codePage)),
      total_(total),
      doneWord_(std::move(done)),
      listFailed_(listFailed),
      progress_(isatty(STDERR_FILENO) == 1),
      sameTerminal_(progress_ && isatty(STDOUT_FILENO) == 1) {}

size_t FleetOutput::succeeded() const {
    std::lock_guard lock(mutex_);
    return ok_;
}

void FleetOutput::report(const DeviceReport& r) {
    std::string line = report_line(r, codePage_);
    line += '\n';
    std::unique_lock lock(mutex_);
    count(r);
    if (progress_) {
        // The bar shares the terminal: lines and bar are drawn in turn, under the lock.
        if (sameTerminal_) clearProgress();
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        drawProgress(sameTerminal_);
        return;
    }
    // One worker writes at a time, outside the lock, taking along the lines the others
    // left meanwhile: no worker waits on another's system call, and the lines keep the
    // order in which the devices finished. A reader slower than the devices holds the
    // workers back once a bounded backlog has built up, so memory stays flat.
    drained_.wait(lock, [this] { return pending_.size() < kMostPending; });
    pending_ += line;
    if (writing_) return;
    writing_ = true;
    while (!pending_.empty()) {
        std::string out;
        out.swap(pending_);
        drained_.notify_all();
        lock.unlock();
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        lock.lock();
    }
    writing_ = false;
}

void FleetOutput::count(const DeviceReport& r) {
    if (r.ok()) {
        ++ok_;
    } else if (r.skipped()) {
        ++skipped_;
    } else {
        ++failed_;
        if (listFailed_) {
            std::string failure = r.target;
            if (r.port) failure.append(":").append(std::to_string(r.port));
            failure.append(": ").append(r.error);
            failures_.push_back(printable(std::move(failure)));
        }
    }
}

void FleetOutput::drawProgress(bool force) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    const size_t done = ok_ + failed_ + skipped_;
    if (!force && done != total_ && now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    const int filled = total_ ? static_cast<int>(done * kBarWidth / total_) : kBarWidth;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '-');
    std::fprintf(stderr, "\r[%s] %zu/%zu, %zu failed", bar.c_str(), done, total_, failed_);
    std::fflush(stderr);
    barShown_ = true;
}

void FleetOutput::clearProgress() {
    if (!barShown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    barShown_ = false;
}

int FleetOutput::finish() {
    std::lock_guard lock(mutex_);
    clearProgress();
    std::string summary =
        std::to_string(ok_) + " " + doneWord_ + ", " + std::to_string(failed_) + " failed";
    if (skipped_) summary += ", " + std::to_string(skipped_) + " not started";
    std::fprintf(stderr, "%s\n", summary.c_str());
    for (const std::string& f : failures_) std::fprintf(stderr, "  failed: %s\n", f.c_str());
    return failed_ || skipped_ ? 1 : 0;
}
