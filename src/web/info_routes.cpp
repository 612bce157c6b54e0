// SPDX-License-Identifier: Apache-2.0
// The device table, the front end's texts and the API's description.
#include <QFile>
#include <QHttpServerRequest>
#include <QUrlQuery>

#include "common/ini_file.h"
#include "common/sfunc.h"
#include "web/api_routes.h"
#include "web/device_feed.h"

Reply devices_route(Services& s, RequestContext&) {
    return Reply::json(QJsonObject{{QStringLiteral("devices"), s.devices.rows()}});
}

Reply texts_route(Services&, RequestContext& c) {
    const QString lang = c.query.queryItemValue(QStringLiteral("lang")).toUpper();
    if (lang != QLatin1String("ENG") && lang != QLatin1String("CHS")) {
        return Reply::error(400, QStringLiteral("lang is ENG or CHS"));
    }
    QFile file(LanguagePath() + QStringLiteral("web.ini"));
    if (!file.open(QIODevice::ReadOnly)) {
        return Reply::error(500, QStringLiteral("the language file is missing"));
    }
    const ini::Sections sections = ini::readSections(QString::fromUtf8(file.readAll()));
    QJsonObject texts;
    const auto section = sections.value(lang.toCaseFolded());
    for (auto it = section.constBegin(); it != section.constEnd(); ++it) {
        texts.insert(it.key(), it.value());
    }
    // The window's own texts (main.ini), so that the page words what the window does alike.
    QJsonObject window;
    QFile main(LanguagePath() + QStringLiteral("main.ini"));
    if (main.open(QIODevice::ReadOnly)) {
        const auto mainSection =
            ini::readSections(QString::fromUtf8(main.readAll())).value(lang.toCaseFolded());
        for (auto it = mainSection.constBegin(); it != mainSection.constEnd(); ++it) {
            window.insert(it.key(), it.value());
        }
    }
    return Reply::json(QJsonObject{{QStringLiteral("lang"), lang},
                                   {QStringLiteral("texts"), texts},
                                   {QStringLiteral("window"), window}});
}

Reply openapi_route(Services&, RequestContext&) {
    QFile file(QStringLiteral(":/openapi.yaml"));
    if (!file.open(QIODevice::ReadOnly)) return Reply::error(404, QStringLiteral("not found"));
    Reply r;
    r.contentType = "application/yaml; charset=utf-8";
    r.body = file.readAll();
    return r;
}
