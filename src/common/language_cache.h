// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <functional>

// Language files are read once and kept while their size and modification time stay the
// same, so that a look-up costs a file status, not a read of the whole file. Thread-safe.
namespace language_cache {

// Value of `key` in `section` of the INI file at `path`, with the rules of ini::read.
QString value(const QString& path, const QString& section, const QString& key,
              const QString& fallback = QString(), bool* found = nullptr);

// Who hears of a language file that cannot be read (missing or unreadable): called once
// per file, the first time a look-up finds it so, outside the cache's lock. A front end
// sets it once at start; none by default.
void onUnreadable(std::function<void(const QString& path)> report);

// How many times a file was read so far (for tests).
int fileReads();

}  // namespace language_cache
