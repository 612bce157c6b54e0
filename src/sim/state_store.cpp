// SPDX-License-Identifier: Apache-2.0
#include "state_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/temp_files.h"
#include "protocol/packet.h"
#include "sim_replies.h"

namespace {

constexpr int kFormatVersion = 1;

QByteArray compact(const DeviceState& s) {
    return QJsonDocument(device_state_to_json(s)).toJson(QJsonDocument::Compact);
}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// First of FILE.bad, FILE.bad.1, … that does not exist yet.
std::string free_bad_name(const std::string& path) {
    std::string name = path + ".bad";
    struct stat st {};
    for (int i = 1; stat(name.c_str(), &st) == 0 && i < 1000; ++i) {
        name = path + ".bad." + std::to_string(i);
    }
    return name;
}

void add_line(std::string& message, const std::string& line) {
    if (!message.empty()) message += "\n";
    message += line;
}

}  // namespace

StateStore::Load StateStore::load(std::vector<DeviceState>& states, std::string& message) {
    std::lock_guard lock(mutex_);
    devices_.clear();
    for (const auto& s : states) devices_.push_back(compact(s));
    for (const auto& gone : remove_stale_temporaries(path_)) {
        add_line(message, "removed " + gone + ", left by a writer that stopped mid-write");
    }

    struct stat st {};
    if (stat(path_.c_str(), &st) != 0 && errno == ENOENT) return Load::Missing;
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        add_line(message, "cannot read state file " + path_ + ": " + std::strerror(errno));
        return Load::Unreadable;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        add_line(message, "cannot read state file " + path_);
        return Load::Unreadable;
    }

    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(text.str()), &parseError);
    std::string problem;
    if (doc.isNull()) {
        problem = parseError.errorString().toStdString() + " at byte " +
                  std::to_string(parseError.offset);
    } else if (!doc.isObject() || !doc.object().value("devices").isArray()) {
        problem = "no \"devices\" array";
    } else {
        for (const auto& d : doc.object().value("devices").toArray()) {
            if (!d.isObject()) {
                problem = "a device entry is not an object";
                break;
            }
        }
    }
    if (!problem.empty()) {
        const std::string bad = free_bad_name(path_);
        if (std::rename(path_.c_str(), bad.c_str()) != 0) {
            add_line(message, "state file " + path_ + " is corrupt (" + problem +
                                  ") and cannot be moved aside: " + std::strerror(errno));
            return Load::Unreadable;
        }
        add_line(message, "state file " + path_ + " is corrupt (" + problem + "); kept as " + bad +
                              ", starting from defaults");
        return Load::Corrupt;
    }

    const QJsonArray devices = doc.object().value("devices").toArray();
    std::vector<std::string> ignored;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QJsonObject o = devices[i].toObject();
        if (i < static_cast<qsizetype>(states.size())) {
            std::vector<std::string> mine;
            DeviceState stored = states[i];
            device_state_from_json(o, stored, mine);
            for (const auto& m : mine) ignored.push_back("device " + std::to_string(i) + " " + m);
            // The limit a setting meets when it is set: every reply fits into one packet.
            if (device_replies_fit(stored)) {
                states[i] = stored;
            } else {
                add_line(message, "state file " + path_ + ": device " + std::to_string(i) +
                                      " holds values too long for a reply (at most " +
                                      std::to_string(kMaxJsonSize) + " bytes); using its defaults");
            }
            devices_[i] = compact(states[i]);
        } else {
            devices_.push_back(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }
    }
    if (!ignored.empty()) {
        std::string line = "state file " + path_ + ": ignored members of the wrong type:";
        for (size_t i = 0; i < ignored.size() && i < 10; ++i) line += " " + ignored[i];
        if (ignored.size() > 10) line += " …";
        add_line(message, line);
    }
    return Load::Loaded;
}

bool StateStore::update(int index, const DeviceState& state, std::string& error) {
    const QByteArray json = compact(state);
    std::lock_guard lock(mutex_);
    if (index < 0) return false;
    if (static_cast<size_t>(index) >= devices_.size()) devices_.resize(index + 1, "{}");
    devices_[index] = json;
    return writeLocked(error);
}

bool StateStore::saveAll(const std::vector<DeviceState>& states, std::string& error) {
    std::lock_guard lock(mutex_);
    if (devices_.size() < states.size()) devices_.resize(states.size(), "{}");
    for (size_t i = 0; i < states.size(); ++i) devices_[i] = compact(states[i]);
    return writeLocked(error);
}

bool StateStore::writeLocked(std::string& error) {
    QByteArray text = "{\"version\":" + QByteArray::number(kFormatVersion) + ",\"devices\":[";
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (i > 0) text += ",\n";
        text += devices_[i];
    }
    text += "]}\n";

    const std::string tmp = temporary_name(path_);
    // The file may hold cloud keys: readable by its owner only.
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    const bool written =
        write_all(fd, text.constData(), static_cast<size_t>(text.size())) && fsync(fd) == 0;
    const int writeErrno = errno;
    close(fd);
    if (!written) {
        unlink(tmp.c_str());
        error = "cannot write " + tmp + ": " + std::strerror(writeErrno);
        return false;
    }
    if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
        error = "cannot replace " + path_ + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    // The rename itself must reach the disk too.
    const int dir = open(folder_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}
