// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

struct WebSettings;

struct TlsSetup {
    bool enabled = false;
    QSslConfiguration configuration;
    QByteArray fingerprint;  // SHA-256 of the certificate, hex pairs joined by ":"
};

// Plain HTTP on loopback addresses only: elsewhere passwords and session cookies would
// cross the network readable. Off loopback the config's tls_cert and tls_key are loaded
// (TLS 1.2 or later); false with `error` set when they are missing or unreadable.
bool prepare_tls(const QString& host, const WebSettings& settings, const QString& stateDir,
                 TlsSetup& out, QString& error);

bool is_loopback_host(const QString& host);
