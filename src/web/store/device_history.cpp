// SPDX-License-Identifier: Apache-2.0
#include "web/store/device_history.h"

#include <sodium.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

#include "links/device_refinder.h"
#include "web/store/database.h"

namespace {

constexpr qint64 kDayMs = 86400LL * 1000;
constexpr int kKeyBytes = crypto_generichash_KEYBYTES;

QJsonValue timeText(qint64 ms) {
    if (ms == 0) return QJsonValue::Null;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString notNull(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

QString yesNo(bool b) {
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

QJsonObject recordJson(const QString& address, const DeviceRecord& d) {
    return QJsonObject{{QStringLiteral("address"), address},
                       {QStringLiteral("way"), d.way},
                       {QStringLiteral("firstSeen"), timeText(d.firstSeenMs)},
                       {QStringLiteral("lastHeard"), timeText(d.lastHeardMs)},
                       {QStringLiteral("lastAnswered"), timeText(d.lastAnsweredMs)},
                       {QStringLiteral("answering"), d.answering},
                       {QStringLiteral("name"), d.name},
                       {QStringLiteral("software"), d.software},
                       {QStringLiteral("hardware"), d.hardware},
                       {QStringLiteral("addresses"), d.addresses},
                       {QStringLiteral("settingsDigest"), d.settings}};
}

}  // namespace

QStringList DeviceRecord::macs() const {
    QStringList out;
    for (const QString& word : addresses.split(QRegularExpression(QStringLiteral("[ ;]+")))) {
        const QString mac = normal_mac(word);
        if (!mac.isEmpty() && !out.contains(mac)) out << mac;
    }
    return out;
}

QString DeviceHistory::formerAddress(const QString& address, const QStringList& macs) const {
    if (macs.isEmpty()) return QString();
    for (const auto& [other, d] : devices_) {
        if (other == address || d.way != QLatin1String("network")) continue;
        for (const QString& mac : d.macs()) {
            if (macs.contains(mac)) return other;
        }
    }
    return QString();
}

bool DeviceHistory::load(QString& error) {
    QSqlQuery k(db_.db());
    if (!k.exec(QStringLiteral("SELECT key FROM survey_key WHERE id = 1"))) {
        error = k.lastError().text();
        return false;
    }
    if (k.next()) {
        key_ = k.value(0).toByteArray();
    } else {
        key_.resize(kKeyBytes);
        randombytes_buf(key_.data(), static_cast<size_t>(key_.size()));
        QSqlQuery add(db_.db());
        add.prepare(QStringLiteral("INSERT INTO survey_key (id, key) VALUES (1, ?)"));
        add.addBindValue(key_);
        if (!add.exec()) {
            error = add.lastError().text();
            return false;
        }
    }
    if (key_.size() != kKeyBytes) {
        error = QStringLiteral("the survey's digest key in the database is damaged");
        return false;
    }
    QSqlQuery q(db_.db());
    if (!q.exec(QStringLiteral(
            "SELECT address, way, first_seen, last_heard, last_answered, answering, name,"
            " software, hardware, addresses, settings FROM device_state"))) {
        error = q.lastError().text();
        return false;
    }
    devices_.clear();
    while (q.next()) {
        DeviceRecord d;
        d.way = q.value(1).toString();
        d.firstSeenMs = q.value(2).toLongLong();
        d.lastHeardMs = q.value(3).toLongLong();
        d.lastAnsweredMs = q.value(4).toLongLong();
        d.answering = q.value(5).toInt() != 0;
        d.name = q.value(6).toString();
        d.software = q.value(7).toString();
        d.hardware = q.value(8).toString();
        d.addresses = q.value(9).toString();
        d.settings = q.value(10).toString();
        devices_.emplace(q.value(0).toString(), d);
    }
    return true;
}

QString DeviceHistory::settings_digest(const QJsonObject& reply) const {
    QJsonObject settings = reply;
    // Tracked on their own, or changing by themselves.
    for (const char* key : {"name", "software", "hardware", "runtime"}) {
        settings.remove(QLatin1String(key));
    }
    for (const char* way : {"eth0", "wlan", "4g"}) {
        if (!settings.value(QLatin1String(way)).isObject()) continue;
        QJsonObject o = settings.value(QLatin1String(way)).toObject();
        o.remove(QStringLiteral("ip"));
        o.remove(QStringLiteral("mac"));
        settings.insert(QLatin1String(way), o);
    }
    // Members come out sorted, so the same settings give the same bytes.
    const QByteArray text = QJsonDocument(settings).toJson(QJsonDocument::Compact);
    unsigned char out[16];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.constData()),
                       static_cast<unsigned long long>(text.size()),
                       reinterpret_cast<const unsigned char*>(key_.constData()),
                       static_cast<size_t>(key_.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

qint64 DeviceHistory::record(const RoundSummary& round, const std::vector<DeviceSighting>& seen,
                             int keepDays, QString& error) {
    QSqlDatabase& db = db_.db();
    if (!db.transaction()) {
        error = db.lastError().text();
        return -1;
    }
    bool ok = true;
    const auto run = [&](QSqlQuery& q) {
        if (ok && !q.exec()) {
            error = q.lastError().text();
            ok = false;
        }
    };
    QSqlQuery addRound(db);
    addRound.prepare(QStringLiteral(
        "INSERT INTO survey_rounds (started, duration_ms, asked, answered) VALUES (?, ?, ?, ?)"));
    addRound.addBindValue(round.startedMs);
    addRound.addBindValue(round.durationMs);
    addRound.addBindValue(round.asked);
    addRound.addBindValue(round.answered);
    run(addRound);
    const qint64 id = ok ? addRound.lastInsertId().toLongLong() : -1;

    std::map<QString, int> versions;
    for (const DeviceSighting& s : seen) {
        if (s.answered) ++versions[s.software];
    }
    QSqlQuery addVersion(db);
    addVersion.prepare(
        QStringLiteral("INSERT INTO survey_versions (round, software, devices) VALUES (?, ?, ?)"));
    for (const auto& [software, count] : versions) {
        addVersion.addBindValue(id);
        addVersion.addBindValue(notNull(software));
        addVersion.addBindValue(count);
        run(addVersion);
    }

    // A change is dated when the round noticed it: when the round ended.
    const qint64 at = round.startedMs + round.durationMs;
    std::map<QString, DeviceRecord> next = devices_;
    QSqlQuery addChange(db);
    addChange.prepare(
        QStringLiteral("INSERT INTO device_changes (address, at, round, what, old, new)"
                       " VALUES (?, ?, ?, ?, ?, ?)"));
    QSqlQuery putState(db);
    putState.prepare(
        QStringLiteral("INSERT OR REPLACE INTO device_state (address, way, first_seen, last_heard,"
                       " last_answered, answering, name, software, hardware, addresses, settings)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // A network device answering at a new address with a MAC of an old one: its record and
    // its changes move to the new address, and the old address is no device of its own.
    std::map<QString, QString> movedTo;  // old address -> new
    for (const DeviceSighting& s : seen) {
        if (!s.answered || s.way != QLatin1String("network") || next.count(s.address)) continue;
        const QString old = formerAddress(s.address, s.macs);
        if (old.isEmpty() || movedTo.count(old)) continue;
        movedTo[old] = s.address;
        next[s.address] = next[old];
        next.erase(old);
        QSqlQuery moveChanges(db);
        moveChanges.prepare(
            QStringLiteral("UPDATE device_changes SET address = ? WHERE address = ?"));
        moveChanges.addBindValue(s.address);
        moveChanges.addBindValue(old);
        run(moveChanges);
        QSqlQuery dropState(db);
        dropState.prepare(QStringLiteral("DELETE FROM device_state WHERE address = ?"));
        dropState.addBindValue(old);
        run(dropState);
        addChange.addBindValue(s.address);
        addChange.addBindValue(at);
        addChange.addBindValue(id);
        addChange.addBindValue(QStringLiteral("address"));
        addChange.addBindValue(old);
        addChange.addBindValue(s.address);
        run(addChange);
    }
    for (const DeviceSighting& s : seen) {
        // Asked at its old address in the same round: not a device of its own any more.
        if (!s.answered && movedTo.count(s.address)) continue;
        const bool fresh = next.find(s.address) == next.end();
        DeviceRecord& d = next[s.address];
        const auto note = [&](const char* what, const QString& old, const QString& now) {
            addChange.addBindValue(s.address);
            addChange.addBindValue(at);
            addChange.addBindValue(id);
            addChange.addBindValue(QLatin1String(what));
            addChange.addBindValue(notNull(old));
            addChange.addBindValue(notNull(now));
            run(addChange);
        };
        const auto track = [&](const char* what, QString& held, const QString& now) {
            if (!fresh && held != now) note(what, held, now);
            held = now;
        };
        d.way = s.way;
        if (fresh) {
            d.firstSeenMs = at;
            note("first-seen", QString(), s.answered ? s.name : QString());
        } else if (d.answering != s.answered) {
            note("answering", yesNo(d.answering), yesNo(s.answered));
        }
        d.answering = s.answered;
        d.lastHeardMs = std::max(d.lastHeardMs, s.heardMs);
        if (s.answered) {
            d.lastAnsweredMs = at;
            d.lastHeardMs = std::max(d.lastHeardMs, at);
            track("name", d.name, s.name);
            track("software", d.software, s.software);
            track("hardware", d.hardware, s.hardware);
            track("addresses", d.addresses, s.addresses);
            track("settings", d.settings, s.settings);
        }
        for (const QVariant& v : {QVariant(s.address), QVariant(d.way), QVariant(d.firstSeenMs),
                                  QVariant(d.lastHeardMs), QVariant(d.lastAnsweredMs),
                                  QVariant(d.answering ? 1 : 0), QVariant(notNull(d.name)),
                                  QVariant(notNull(d.software)), QVariant(notNull(d.hardware)),
                                  QVariant(notNull(d.addresses)), QVariant(notNull(d.settings))}) {
            putState.addBindValue(v);
        }
        run(putState);
    }

    // What is older than the kept days goes, and so do devices neither heard nor asked
    // since then.
    const qint64 cutoff = round.startedMs - static_cast<qint64>(keepDays) * kDayMs;
    for (const char* statement :
         {"DELETE FROM survey_versions WHERE round IN"
          " (SELECT id FROM survey_rounds WHERE started < ?)",
          "DELETE FROM survey_rounds WHERE started < ?", "DELETE FROM device_changes WHERE at < ?",
          "DELETE FROM device_state WHERE max(first_seen, last_heard) < ?"}) {
        QSqlQuery drop(db);
        drop.prepare(QLatin1String(statement));
        drop.addBindValue(cutoff);
        run(drop);
    }
    if (!ok || !db.commit()) {
        if (ok) error = db.lastError().text();
        db.rollback();
        return -1;
    }
    for (auto it = next.begin(); it != next.end();) {
        it = std::max(it->second.firstSeenMs, it->second.lastHeardMs) < cutoff ? next.erase(it)
                                                                               : std::next(it);
    }
    devices_ = std::move(next);
    return id;
}

std::optional<QJsonObject> DeviceHistory::device_json(const QString& key, int limit) const {
    auto it = devices_.find(key);
    if (it == devices_.end()) {
        const QString mac = normal_mac(key);
        it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) {
            return !mac.isEmpty() && d.second.macs().contains(mac);
        });
    }
    if (it == devices_.end()) return std::nullopt;
    const QString& address = it->first;
    QSqlQuery q(db_.db());
    q.prepare(
        QStringLiteral("SELECT at, round, what, old, new FROM device_changes"
                       " WHERE address = ? ORDER BY id DESC LIMIT ?"));
    q.addBindValue(address);
    q.addBindValue(limit);
    QJsonArray changes;
    if (q.exec()) {
        while (q.next()) {
            changes.prepend(QJsonObject{{QStringLiteral("at"), timeText(q.value(0).toLongLong())},
                                        {QStringLiteral("round"), q.value(1).toLongLong()},
                                        {QStringLiteral("what"), q.value(2).toString()},
                                        {QStringLiteral("old"), q.value(3).toString()},
                                        {QStringLiteral("new"), q.value(4).toString()}});
        }
    }
    return QJsonObject{{QStringLiteral("device"), recordJson(address, it->second)},
                       {QStringLiteral("changes"), changes}};
}

QJsonObject DeviceHistory::fleet_json(qint64 sinceMs, int limit, qint64 silentBeforeMs) const {
    QSqlQuery q(db_.db());
    q.prepare(
        QStringLiteral("SELECT id, started, duration_ms, asked, answered FROM survey_rounds"
                       " WHERE started >= ? ORDER BY id DESC LIMIT ?"));
    q.addBindValue(sinceMs);
    q.addBindValue(limit);
    std::vector<QJsonObject> rounds;
    std::map<qint64, QJsonObject> software;
    if (q.exec()) {
        while (q.next()) {
            rounds.push_back(
                QJsonObject{{QStringLiteral("round"), q.value(0).toLongLong()},
                            {QStringLiteral("started"), timeText(q.value(1).toLongLong())},
                            {QStringLiteral("durationMs"), q.value(2).toLongLong()},
                            {QStringLiteral("asked"), q.value(3).toInt()},
                            {QStringLiteral("answered"), q.value(4).toInt()}});
            software[q.value(0).toLongLong()] = QJsonObject();
        }
    }
    if (!software.empty()) {
        QSqlQuery v(db_.db());
        v.prepare(QStringLiteral(
            "SELECT round, software, devices FROM survey_versions WHERE round BETWEEN ? AND ?"));
        v.addBindValue(software.begin()->first);
        v.addBindValue(software.rbegin()->first);
        if (v.exec()) {
            while (v.next()) {
                const auto it = software.find(v.value(0).toLongLong());
                if (it != software.end())
                    it->second.insert(v.value(1).toString(), v.value(2).toInt());
            }
        }
    }
    QJsonArray roundList;
    for (auto r = rounds.rbegin(); r != rounds.rend(); ++r) {
        QJsonObject o = *r;
        o.insert(QStringLiteral("software"),
                 software[o.value(QStringLiteral("round")).toInteger()]);
        roundList.append(o);
    }
    QJsonArray silent;
    for (const auto& [address, d] : devices_) {
        if (d.lastHeardMs >= silentBeforeMs) continue;
        silent.append(QJsonObject{{QStringLiteral("address"), address},
                                  {QStringLiteral("name"), d.name},
                                  {QStringLiteral("lastHeard"), timeText(d.lastHeardMs)}});
    }
    return QJsonObject{{QStringLiteral("rounds"), roundList}, {QStringLiteral("silent"), silent}};
}
