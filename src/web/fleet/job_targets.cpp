// SPDX-License-Identifier: Apache-2.0
#include "web/fleet/job_targets.h"

#include <QJsonArray>
#include <QSet>

namespace {

bool readOne(const QString& text, FleetTarget& t) {
    std::string why;
    return parse_target(text.toStdString(), kGatewayTargets, t, why);
}

}  // namespace

bool read_job_target(const QString& text, FleetTarget& out) {
    FleetTarget t;
    if (!readOne(text, t)) return false;
    out = std::move(t);
    return true;
}

bool read_job_targets(const QJsonValue& value, size_t max, std::vector<FleetTarget>& out,
                      QString& error) {
    out.clear();
    if (!value.isArray() || value.toArray().isEmpty()) {
        error = QStringLiteral("targets must be a non-empty array of device addresses");
        return false;
    }
    const QJsonArray list = value.toArray();
    if (static_cast<size_t>(list.size()) > max) {
        error = QStringLiteral("at most %1 targets at once").arg(max);
        return false;
    }
    QSet<QString> seen;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString text = list[i].toString();
        FleetTarget t;
        if (!list[i].isString() || !readOne(text, t)) {
            error = QStringLiteral("targets[%1] is no IPv4 address[:port], mqtt:DEVICE-NO or usb")
                        .arg(i);
            return false;
        }
        if (seen.contains(text)) continue;
        seen.insert(text);
        out.push_back(std::move(t));
    }
    return true;
}

QString target_text(const FleetTarget& t) {
    return QString::fromStdString(target_string(t));
}
