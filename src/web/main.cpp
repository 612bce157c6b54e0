// SPDX-License-Identifier: Apache-2.0
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <cstdio>
#include <fstream>

#include "web/accounts.h"
#include "web/audit_log.h"
#include "web/database.h"
#include "web/device_feed.h"
#include "web/login_throttle.h"
#include "web/secrets.h"
#include "web/sessions.h"
#include "web/tls_setup.h"
#include "web/user_command.h"
#include "web/web_jobs.h"
#include "web/web_options.h"
#include "web/web_server.h"
#include "web/web_settings.h"

namespace {

int fail(const QString& text, int status = 1) {
    std::fprintf(stderr, "ondra-web: %s\n", text.toLocal8Bit().constData());
    return status;
}

// The state folder, created private.
bool makeStateDir(const QString& dir) {
    if (!QDir().mkpath(dir)) return false;
    return ::chmod(QFile::encodeName(dir).constData(), 0700) == 0;
}

bool readHosts(const QString& path, std::vector<FleetTarget>& out, QString& error) {
    std::ifstream in(QFile::encodeName(path).constData());
    if (!in) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    std::string why;
    if (!read_host_list(in, path.toStdString(), out, why)) {
        error = QString::fromStdString(why);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    WebOptions o;
    QString error;
    if (!parse_web_options(app.arguments().mid(1), o, error)) {
        return fail(error + QStringLiteral("\nTry 'ondra-web --help'."), 2);
    }
    if (o.help) {
        std::fputs(kWebUsage, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("ondra-web %s\n", ONDRA_VERSION);
        return 0;
    }
    if (!secrets::init()) return fail(QStringLiteral("libsodium could not start"));
    const QString stateDir = state_dir(o);
    if (!makeStateDir(stateDir))
        return fail(QStringLiteral("cannot make the folder %1").arg(stateDir));
    const WebSettings settings =
        WebSettings::load(o.config.isEmpty() ? DefaultConfigPath() : o.config);
    Database db;
    if (!db.open(stateDir + QStringLiteral("/ondra-web.db"))) return fail(db.error());
    if (!o.userAction.isEmpty()) return run_user_command(o, db, stdin);

    QString host;
    int port = 0;
    const QString listen = o.listen.isEmpty() ? settings.listen : o.listen;
    if (!parse_listen(listen, host, port)) {
        return fail(QStringLiteral("--listen takes ADDRESS:PORT, not \"%1\"").arg(listen), 2);
    }
    TlsSetup tls;
    if (!prepare_tls(host, settings, stateDir, tls, error)) return fail(error, 2);

    Accounts accounts(db);
    Sessions sessions(db, settings.sessionIdleSeconds, settings.sessionMaxSeconds);
    AuditLog audit(db);
    LoginThrottle throttle(settings.loginDelayMs, settings.loginDelayCapMs);
    DeviceFeed devices;
    if (!settings.hostsFile.isEmpty()) {
        std::vector<FleetTarget> listed;
        if (!readHosts(settings.hostsFile, listed, error)) return fail(error, 2);
        devices.setListed(std::move(listed));
    }
    if (!devices.start(settings.core.discoveryPort, settings.core.maxDevices, error)) {
        return fail(QStringLiteral("discovery on UDP port %1: %2")
                        .arg(settings.core.discoveryPort)
                        .arg(error));
    }
    WebJobs jobs(settings.core, audit);
    Services services{settings, accounts, sessions, audit, throttle, devices, tls.enabled, &jobs};
    WebServer server(services);
    if (tls.enabled) server.sslSetup(tls.configuration);
    const QHostAddress address = host == QLatin1String("localhost")
                                     ? QHostAddress(QHostAddress::LocalHost)
                                     : QHostAddress(host);
    const quint16 bound = server.listen(address, static_cast<quint16>(port));
    if (bound == 0) return fail(QStringLiteral("cannot listen on %1").arg(listen));
    const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol
                              ? QStringLiteral("[%1]").arg(address.toString())
                              : address.toString();
    std::printf("ondra-web: serving %s://%s:%u/ (device announcements on UDP port %d)\n",
                tls.enabled ? "https" : "http", shown.toUtf8().constData(), bound,
                devices.discoveryPort());
    if (!tls.fingerprint.isEmpty()) {
        std::printf("ondra-web: certificate SHA-256 fingerprint %s\n", tls.fingerprint.constData());
    }
    if (accounts.empty()) {
        std::printf(
            "ondra-web: no account yet; create one with: ondra-web user add NAME --role admin\n");
    }
    std::fflush(stdout);
    return app.exec();
}
