// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include "common/settings.h"

// What the gateway reads from config.ini beside the shared Settings: section [web].
//   listen=ADDRESS:PORT        where to serve                      [127.0.0.1:8080]
//   tls_cert=FILE, tls_key=FILE  PEM certificate and key (needed off loopback)
//   hosts=FILE                 devices to list beside those heard (one HOST[:PORT] a line)
//   session_idle_seconds=N     a session ends after this long unused           [1800]
//   session_max_seconds=N      and this long after login at the latest         [43200]
//   login_delay_ms=N           first delay after repeated failed logins        [1000]
//   login_delay_cap_ms=N       longest such delay                              [900000]
//   max_body_bytes=N           largest request body taken                      [65536]
struct WebSettings {
    Settings core;
    QString listen = QStringLiteral("127.0.0.1:8080");
    QString tlsCert;
    QString tlsKey;
    QString hostsFile;
    int sessionIdleSeconds = 1800;
    int sessionMaxSeconds = 43200;
    int loginDelayMs = 1000;
    int loginDelayCapMs = 900000;
    int maxBodyBytes = 65536;

    static WebSettings load(const QString& path);
};

// "ADDRESS:PORT" or "[IPv6]:PORT", port 0 to 65535 (0: any free one).
bool parse_listen(const QString& text, QString& host, int& port);
