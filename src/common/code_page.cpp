// SPDX-License-Identifier: Apache-2.0
#include "common/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {

// Only "UTF-8" and "UTF8", in any case, count as UTF-8; other spellings go through iconv.
bool isUtf8Name(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "UTF-8" || upper == "UTF8";
}

// Runs iconv over all of `in`; unconvertible input is replaced by '?' rather than lost.
std::string convert(const std::string& to, const std::string& from, const char* in, size_t len) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // When iconv cannot open the pair, the input is returned unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in, len);
    std::string out;
    // The buffer starts at four times the input plus 16; on E2BIG it doubles, and `dst` is rebuilt
    // from its offset because resize may move the data.
    out.resize(len * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t srcLeft = len;
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        // A call that does not fail has consumed all the input, so the loop ends.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            const size_t used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        } else {
            // EILSEQ / EINVAL: skip one input byte and mark it.
            ++src;
            --srcLeft;
            if (dstLeft == 0) {
                const size_t used = dst - out.data();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = out.size() - used;
            }
            *dst++ = '?';
            --dstLeft;
        }
    }
    // Trims the buffer to what was written.
    out.resize(dst - out.data());
    iconv_close(cd);
    return out;
}

}  // namespace

// An empty name is rejected. Otherwise the name is accepted only if iconv can open a conversion
// from it to UTF-8, and `out` is set only on success.
bool CodePage::byName(const std::string& name, CodePage& out) {
    if (name.empty()) return false;
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    out.name_ = name;
    return true;
}

bool CodePage::isUtf8() const {
    return isUtf8Name(name_);
}

std::string CodePage::fromUnicode(const QString& text) const {
    const QByteArray utf8 = text.toUtf8();
    // UTF-8 skips iconv entirely.
    if (isUtf8()) return std::string(utf8.constData(), utf8.size());
    return convert(name_, "UTF-8", utf8.constData(), utf8.size());
}

std::string CodePage::toUtf8(const std::string& bytes) const {
    if (isUtf8()) return bytes;
    return convert("UTF-8", name_, bytes.data(), bytes.size());
}

// The bytes are first turned into UTF-8 by toUtf8, so invalid UTF-8 reaches QString::fromUtf8
// unchanged.
QString CodePage::toUnicode(const std::string& bytes) const {
    const std::string utf8 = toUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
