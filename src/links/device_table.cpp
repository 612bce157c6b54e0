#include "links/device_table.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "common/code_page.h"

bool announcement_name(const std::string& jsonstr, QString& name) {
    const QByteArray utf8 = codepage::toUnicode(jsonstr).toUtf8();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonValue v = doc.object().value(QStringLiteral("name"));
    switch (v.type()) {
        case QJsonValue::String: name = v.toString(); return true;
        case QJsonValue::Bool: name = v.toBool() ? QStringLiteral("true") : QStringLiteral("false"); return true;
        case QJsonValue::Double: {
            const double d = v.toDouble();
            const auto i = static_cast<long long>(d);
            name = (static_cast<double>(i) == d) ? QString::number(i) : QString::number(d, 'g', 15);
            return true;
        }
        default: return false;
    }
}

int DeviceTable::find(const std::string& address) const {
    const auto it = index_.find(address);
    return it == index_.end() ? -1 : static_cast<int>(it->second);
}

DeviceTable::Change DeviceTable::AddDevice(const std::string& jsonstr,
                                           const std::string& address) {
    const auto it = index_.find(address);
    if (it != index_.end() && lastPayload_[it->second] == jsonstr) return Change::None;
    QString name;
    if (!announcement_name(jsonstr, name)) return Change::None;
    if (it != index_.end()) {
        lastPayload_[it->second] = jsonstr;
        if (rows_[it->second].name == name) return Change::None;
        rows_[it->second].name = name;
        return Change::Renamed;
    }
    index_.emplace(address, rows_.size());
    rows_.push_back(Row{address, name});
    lastPayload_.push_back(jsonstr);
    return Change::Added;
}
