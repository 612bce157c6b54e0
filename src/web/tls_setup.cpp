// SPDX-License-Identifier: Apache-2.0
#include "web/tls_setup.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>

#include "web/web_settings.h"

bool is_loopback_host(const QString& host) {
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

bool prepare_tls(const QString& host, const WebSettings& settings, const QString& stateDir,
                 TlsSetup& out, QString& error) {
    Q_UNUSED(stateDir);
    if (is_loopback_host(host) && settings.tlsCert.isEmpty()) return true;
    if (settings.tlsCert.isEmpty() || settings.tlsKey.isEmpty()) {
        error =
            QStringLiteral(
                "%1 is not a loopback address: plain HTTP is served on loopback only; set tls_cert "
                "and tls_key in [web] of the config file")
                .arg(host);
        return false;
    }
    QFile certFile(settings.tlsCert);
    QFile keyFile(settings.tlsKey);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1 or %2").arg(settings.tlsCert, settings.tlsKey);
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const QByteArray keyPem = keyFile.readAll();
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        error = QStringLiteral("%1 and %2 must hold a PEM certificate and its key")
                    .arg(settings.tlsCert, settings.tlsKey);
        return false;
    }
    out.enabled = true;
    out.configuration = QSslConfiguration::defaultConfiguration();
    out.configuration.setLocalCertificateChain(chain);
    out.configuration.setPrivateKey(key);
    out.configuration.setProtocol(QSsl::TlsV1_2OrLater);
    out.fingerprint = chain.first().digest(QCryptographicHash::Sha256).toHex(':');
    return true;
}
