// SPDX-License-Identifier: Apache-2.0
#include "common/language_cache.h"

#include <sys/stat.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <mutex>
#include <utility>

#include "common/ini_file.h"

namespace language_cache {
namespace {

// Holds the file's status when it was cached (existence, byte size, modification time in
// nanoseconds) and the sections parsed from it. A missing file has exists false with size and time
// left at -1, so any change in the file's status shows up in the comparison.
struct Entry {
    bool exists = false;
    long long size = -1;
    long long mtimeNs = -1;
    ini::Sections sections;
};

// Guards entries, reads, unreadableReport and reported, which every thread shares.
std::mutex mutex;
QHash<QString, Entry> entries;
int reads = 0;
std::function<void(const QString&)> unreadableReport;
QSet<QString> reported;  // files already reported as unreadable

// The file's status as the entry records it; a missing file has none.
Entry statusOf(const QString& path) {
    Entry e;
    struct stat st {};
    // When stat fails, the entry stays marked as missing. The time becomes one count in
    // nanoseconds, so 2 s and 5 ns give 2000000005.
    if (stat(QFile::encodeName(path).constData(), &st) != 0) return e;
    e.exists = true;
    e.size = st.st_size;
    e.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return e;
}

}  // namespace

void onUnreadable(std::function<void(const QString& path)> report) {
    std::lock_guard lock(mutex);
    unreadableReport = std::move(report);
}

QString value(const QString& path, const QString& section, const QString& key,
              const QString& fallback, bool* found) {
    // The file is checked with stat before the lock is taken, so the lock is not held during that
    // system call.
    Entry now = statusOf(path);
    std::unique_lock lock(mutex);
    auto it = entries.find(path);
    // A cached entry is used only when existence, size and time all match the file now. Any
    // difference, or no entry at all, reads the file again.
    if (it == entries.end() || it->exists != now.exists || it->size != now.size ||
        it->mtimeNs != now.mtimeNs) {
        bool read = false;
        if (now.exists) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) {
                ++reads;
                read = true;
                now.sections = ini::readSections(QString::fromUtf8(f.readAll()));
            }
        }
        // The entry is stored even when the file could not be read, with empty sections. Look-ups
        // then fall back until the file's status changes.
        it = entries.insert(path, std::move(now));
        if (!read && unreadableReport && !reported.contains(path)) {
            reported.insert(path);
            // The callback is copied and the lock released before the call, so the callback may
            // call back into this cache. The look-up then starts again, and this time reported
            // already holds the path, so it cannot report twice.
            const auto report = unreadableReport;
            lock.unlock();
            report(path);
            return value(path, section, key, fallback, found);
        }
    }
    // The section and key are looked up in case-folded form.
    const auto sec = it->sections.constFind(section.toCaseFolded());
    if (sec != it->sections.constEnd()) {
        const auto v = sec->constFind(key.toCaseFolded());
        if (v != sec->constEnd()) {
            if (found) *found = true;
            return *v;
        }
    }
    if (found) *found = false;
    return fallback;
}

int fileReads() {
    std::lock_guard lock(mutex);
    return reads;
}

}  // namespace language_cache
