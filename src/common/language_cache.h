// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// Language files are read once and kept while their size and modification time stay the
// same, so that a look-up costs a file status, not a read of the whole file. Thread-safe.
namespace language_cache {

// Value of `key` in `section` of the INI file at `path`, with the rules of ini::read.
QString value(const QString& path, const QString& section, const QString& key,
              const QString& fallback = QString(), bool* found = nullptr);

// How many times a file was read so far (for tests).
int fileReads();

}  // namespace language_cache
