#include "common/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace codepage {
namespace {

std::mutex g_mutex;
std::string g_name = "UTF-8";

bool isUtf8(const std::string& name) {
    return name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
}

// Runs iconv over all of `in`; unconvertible input is replaced by '?' rather than lost.
std::string convert(const std::string& to, const std::string& from, const char* in, size_t len) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in, len);
    std::string out;
    out.resize(len * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t srcLeft = len;
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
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
    out.resize(dst - out.data());
    iconv_close(cd);
    return out;
}

}  // namespace

bool set(const std::string& name) {
    if (name.empty()) return false;
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    std::lock_guard lock(g_mutex);
    g_name = name;
    return true;
}

std::string current() {
    std::lock_guard lock(g_mutex);
    return g_name;
}

std::string fromUnicode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string name = current();
    if (isUtf8(name)) return std::string(utf8.constData(), utf8.size());
    return convert(name, "UTF-8", utf8.constData(), utf8.size());
}

QString toUnicode(const std::string& bytes) {
    const std::string name = current();
    if (isUtf8(name)) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const std::string utf8 = convert("UTF-8", name, bytes.data(), bytes.size());
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace codepage
