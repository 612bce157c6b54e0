// SPDX-License-Identifier: Apache-2.0
// INI and language files: the one-pass section reader the language cache uses gives
// what the key-by-key reader gives, for the keys present in the input.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "common/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ini::Sections sections = ini::readSections(text);
    for (auto s = sections.cbegin(); s != sections.cend(); ++s) {
        for (auto k = s->cbegin(); k != s->cend(); ++k) {
            bool found = false;
            const QString v = ini::readFromText(text, s.key(), k.key(), QString(), &found);
            if (!found || v != k.value()) std::abort();
        }
    }
    return 0;
}
