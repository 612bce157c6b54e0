// SPDX-License-Identifier: Apache-2.0
#include "links/device_table.h"

#include <arpa/inet.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <functional>

#include "common/code_page.h"
#include "common/json_number.h"
#include "common/strict_json.h"
#include "links/json_name_scan.h"

bool announcement_name(const std::string& jsonstr, QString& name, const CodePage& codePage) {
    std::string fast;
    switch (scan_json_name(jsonstr.data(), jsonstr.size(), fast)) {
        case NameScan::Name:
            name = QString::fromUtf8(fast.data(), static_cast<qsizetype>(fast.size()));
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
bool parseAddress(const std::string& text, uint32_t& address) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = a.s_addr;
    return true;
}
}  // namespace

int DeviceTable::find(const std::string& address) const {
    uint32_t key = 0;
    if (!parseAddress(address, key)) return -1;
    const auto it = index_.find(key);
    return it == index_.end() ? -1 : static_cast<int>(it->second);
}

DeviceTable::Change DeviceTable::AddDevice(const std::string& jsonstr, const std::string& address) {
    uint32_t key = 0;
    if (!parseAddress(address, key)) return Change::None;
    return AddDevice(jsonstr, key);
}

DeviceTable::Change DeviceTable::AddDevice(const std::string& jsonstr, uint32_t address) {
    const auto it = index_.find(address);
    const PayloadKey payload{jsonstr.size(), std::hash<std::string>{}(jsonstr)};
    if (it != index_.end() && lastPayload_[it->second] == payload) return Change::None;
    if (it == index_.end() && rows_.size() >= maxRows_) {
        full_ = true;
        return Change::None;
    }
    QString name;
    if (!announcement_name(jsonstr, name, codePage_)) return Change::None;
    name = rowName(name);
    if (it != index_.end()) {
        lastPayload_[it->second] = payload;
        if (rows_[it->second].name == name) return Change::None;
        rows_[it->second].name = name;
        lastChanged_ = static_cast<int>(it->second);
        return Change::Renamed;
    }
    char text[INET_ADDRSTRLEN];
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    index_.emplace(address, rows_.size());
    rows_.push_back(Row{text, name});
    lastPayload_.push_back(payload);
    lastChanged_ = static_cast<int>(rows_.size() - 1);
    return Change::Added;
}
