// SPDX-License-Identifier: Apache-2.0
#include "links/device_table.h"

#include <arpa/inet.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "common/code_page.h"
#include "common/json_number.h"
#include "common/strict_json.h"
#include "common/utf8_text.h"
#include "links/device_refinder.h"
#include "links/json_name_scan.h"

bool announcement_name(const std::string& jsonstr, QString& name, const CodePage& codePage) {
    std::string fast;
    switch (scan_json_name(jsonstr.data(), jsonstr.size(), fast)) {
        case NameScan::Name:
            // Names are mostly ASCII, which needs no UTF-8 decoding.
            if (std::all_of(fast.begin(), fast.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                name = QString::fromLatin1(fast.data(), static_cast<qsizetype>(fast.size()));
            else
                name = text_from_utf8(fast);
            return true;
        case NameScan::NoName:
            return false;
        case NameScan::Unsure:
            break;
    }
    QJsonObject object;
    if (!parse_json_object(codePage.toUtf8(jsonstr), object)) return false;
    const QJsonValue v = object.value(QStringLiteral("name"));
    switch (v.type()) {
        case QJsonValue::String:
            name = v.toString();
            return true;
        case QJsonValue::Bool:
            name = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            return true;
        case QJsonValue::Double:
            name = QString::fromStdString(json_number_text(v.toDouble()));
            return true;
        default:
            return false;
    }
}

QString DeviceTable::rowName(const QString& name) {
    if (name.size() <= kMaxNameLength) return name;
    qsizetype keep = kMaxNameLength - 1;
    if (name.at(keep - 1).isHighSurrogate()) --keep;
    QString cut = name.left(keep);
    cut += QChar(0x2026);
    cut.squeeze();
    return cut;
}

namespace {

// The MAC an announcement carries, normalised; most carry none, and those are not parsed
// a second time.
QString announcedMac(const std::string& jsonstr, const CodePage& codePage) {
    if (jsonstr.find("\"mac\"") == std::string::npos) return QString();
    QJsonObject object;
    if (!parse_json_object(codePage.toUtf8(jsonstr), object)) return QString();
    return normal_mac(object.value(QStringLiteral("mac")).toString());
}

bool parseAddress(const std::string& text, uint32_t& address) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = a.s_addr;
    return true;
}

// The dotted text of an address in network byte order, as inet_ntop writes it (which
// goes through printf, several times the cost of the rest of adding a row).
std::string dottedText(uint32_t address) {
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    char text[16];
    char* p = text;
    for (int i = 0; i < 4; ++i) {
        const unsigned v = bytes[i];
        if (i > 0) *p++ = '.';
        if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
        if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
    }
    return std::string(text, static_cast<size_t>(p - text));
}

// Home slot of `address` (network byte order) in an index of `size` slots, a power of two
// of at least 8. Devices on one network differ in their last bits: eight neighbouring
// addresses share one run of eight slots (a cache line), and Fibonacci hashing spreads
// those runs over the whole index, so that no order of addresses piles up on few slots.
size_t home(uint32_t address, size_t size) {
    const uint32_t host = ntohl(address);
    const int groupBits = std::countr_zero(size) - 3;
    const uint64_t group =
        (static_cast<uint64_t>(host >> 3) * 0x9E3779B97F4A7C15ull) >> (64 - groupBits);
    return (group << 3) | (host & 7);
}
}  // namespace

size_t DeviceRows::grow() {
    if ((size_ & kMask) == 0) blocks_.push_back(std::make_unique<Block>());
    return size_++;
}

int DeviceTable::lookUp(uint32_t address) const {
    if (index_.empty()) return -1;
    const size_t mask = index_.size() - 1;
    for (size_t i = home(address, index_.size());; i = (i + 1) & mask) {
        const Slot& s = index_[i];
        if (s.rowPlusOne == 0) return -1;
        if (s.address == address) return static_cast<int>(s.rowPlusOne - 1);
    }
}

void DeviceTable::index(uint32_t address, uint32_t row) {
    const auto place = [](std::vector<Slot>& table, const Slot& slot) {
        const size_t mask = table.size() - 1;
        size_t i = home(slot.address, table.size());
        while (table[i].rowPlusOne != 0) i = (i + 1) & mask;
        table[i] = slot;
    };
    if ((rows_.size() + 1) * 4 > index_.size() * 3) {
        std::vector<Slot> grown(std::max<size_t>(index_.size() * 2, 512));
        for (const Slot& s : index_)
            if (s.rowPlusOne != 0) place(grown, s);
        index_.swap(grown);
    }
    place(index_, Slot{address, row + 1});
}

int DeviceTable::find(const std::string& address) const {
    uint32_t key = 0;
    if (!parseAddress(address, key)) return -1;
    return lookUp(key);
}

DeviceTable::Change DeviceTable::AddDevice(const std::string& jsonstr, const std::string& address) {
    uint32_t key = 0;
    if (!parseAddress(address, key)) return Change::None;
    return AddDevice(jsonstr, key);
}

DeviceTable::Change DeviceTable::AddDevice(const std::string& jsonstr, uint32_t address) {
    const int found = lookUp(address);
    const size_t payload = std::hash<std::string>{}(jsonstr);
    if (found >= 0 && rows_.payload(static_cast<size_t>(found)) == payload) return Change::None;
    if (found < 0 && rows_.size() >= maxRows_) {
        full_ = true;
        return Change::None;
    }
    QString name;
    if (!announcement_name(jsonstr, name, codePage_)) return Change::None;
    if (name.size() > kMaxNameLength) name = rowName(name);
    if (found >= 0) {
        const auto row = static_cast<size_t>(found);
        rows_.payload(row) = payload;
        rows_.at(row).mac = announcedMac(jsonstr, codePage_);
        if (rows_[row].name == name) return Change::None;
        rows_.at(row).name = std::move(name);
        lastChanged_ = found;
        return Change::Renamed;
    }
    index(address, static_cast<uint32_t>(rows_.size()));
    const size_t row = rows_.grow();
    DeviceRow& added = rows_.at(row);
    added.address = dottedText(address);
    added.name = std::move(name);
    added.mac = announcedMac(jsonstr, codePage_);
    rows_.payload(row) = payload;
    lastChanged_ = static_cast<int>(row);
    return Change::Added;
}
