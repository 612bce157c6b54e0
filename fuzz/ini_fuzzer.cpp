// SPDX-License-Identifier: Apache-2.0
// INI and language files: the one-pass section reader the language cache uses gives
// what the key-by-key reader gives. Each key-by-key look-up reads the whole text, so a
// bounded number of keys is checked per input (spread over the sections), which keeps
// the check linear in the input and the fuzzer fast.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "common/ini_file.h"

namespace {
constexpr int kKeysChecked = 16;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ini::Sections sections = ini::readSections(text);
    int checked = 0;
    // One key of each section first, then more, until the budget is spent.
    for (qsizetype round = 0; checked < kKeysChecked; ++round) {
        bool any = false;
        for (auto s = sections.cbegin(); s != sections.cend() && checked < kKeysChecked; ++s) {
            if (round >= s->size()) continue;
            any = true;
            auto k = s->cbegin();
            std::advance(k, round);
            bool found = false;
            const QString v = ini::readFromText(text, s.key(), k.key(), QString(), &found);
            if (!found || v != k.value()) std::abort();
            ++checked;
        }
        if (!any) break;
    }
    return 0;
}
