// SPDX-License-Identifier: Apache-2.0
// Backup files, whatever they hold: a backup is refused whole, or every entry gives steps
// whose commands all fit into a packet. What is accepted, written again by the backup
// writer, reads back as the same entries (the writer and the reader agree).
#include <unistd.h>

#include <QJsonObject>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fleet/backup_file.h"
#include "fleet/recording_links.h"
#include "fleet/restore_plan.h"
#include "protocol/device_session.h"

namespace {

std::string folder() {
    // In memory where there is a memory file system: the writers sync every file.
    static const std::string dir = [] {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string name = std::string(base) + "/ondra-backup-fuzz-XXXXXX";
            if (mkdtemp(name.data())) return name;
        }
        std::abort();
    }();
    return dir;
}

void check_steps(const BackupEntry& e, bool withNetwork) {
    std::vector<RestoreStep> steps;
    std::string error;
    if (!restore_steps(e, withNetwork, CodePage{}, steps, error) || steps.empty()) std::abort();
    RecordingLinks links;
    DeviceSession session(links, CodePage{});
    const Way way = e.way == Way::Mqtt ? Way::Mqtt : Way::Net;
    for (const RestoreStep& step : steps) {
        const CommandOutcome out =
            session.run([&](DeviceSession& s, std::string& ret) { return step.send(s, way, ret); });
        if (out.status == CommandStatus::TooLong || out.status == CommandStatus::BadArgument)
            std::abort();
    }
}

bool same(const BackupEntry& a, const BackupEntry& b) {
    return a.way == b.way && a.target.address == b.target.address &&
           a.target.deviceNo == b.target.deviceNo && a.target.port == b.target.port &&
           a.system == b.system && a.network == b.network;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool withNetwork = data[0] & 1;
    const std::string path = folder() + "/backup.json";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    std::vector<BackupEntry> entries;
    std::string error;
    if (!read_backup(path, withNetwork, CodePage{}, entries, error)) {
        if (error.empty() || !entries.empty()) std::abort();
        return 0;
    }
    if (entries.empty()) std::abort();
    for (const BackupEntry& e : entries) check_steps(e, withNetwork);

    const std::string again = folder() + "/again.json";
    {
        BackupFile file;
        if (!file.open(again, error)) std::abort();
        for (const BackupEntry& e : entries) {
            QJsonObject o{{"target", QString::fromStdString(e.target.label())},
                          {"way", e.way == Way::Mqtt ? "mqtt" : "net"}};
            if (e.target.port != 0) o.insert("port", e.target.port);
            o.insert("system", e.system);
            o.insert("network", e.network);
            file.add(o);
        }
        if (!file.commit(error)) std::abort();
    }
    std::vector<BackupEntry> read;
    if (!read_backup(again, withNetwork, CodePage{}, read, error) || read.size() != entries.size())
        std::abort();
    for (size_t i = 0; i < read.size(); ++i) {
        if (!same(read[i], entries[i])) std::abort();
    }
    return 0;
}
