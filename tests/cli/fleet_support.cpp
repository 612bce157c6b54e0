// SPDX-License-Identifier: Apache-2.0
#include "fleet_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

std::map<std::string, QJsonObject> FleetCtl::Result::byTarget() const {
    std::map<std::string, QJsonObject> out;
    for (const QJsonObject& line : lines) out[line.value("target").toString().toStdString()] = line;
    return out;
}

void FleetCtl::settings(const QStringList& lines) {
    file(QStringLiteral("config.ini"), lines.join('\n').toUtf8() + '\n');
}

QString FleetCtl::file(const QString& name, const QByteArray& content) {
    QFile f(dir_.filePath(name));
    if (f.open(QIODevice::WriteOnly)) f.write(content);
    return f.fileName();
}

FleetCtl::Result FleetCtl::run(const QStringList& args, const QByteArray& input, int waitMs) {
    QProcess p;
    p.start(QStringLiteral(ONDRACTL_PATH),
            QStringList{"--config", dir_.filePath("config.ini")} + args);
    Result r;
    if (!p.waitForStarted()) return r;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "ondractl did not finish";
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    for (const QByteArray& line : r.out.split('\n')) {
        if (!line.isEmpty()) r.lines.push_back(QJsonDocument::fromJson(line).object());
    }
    return r;
}

QByteArray hostLines(const std::vector<std::string>& addresses, int port) {
    QByteArray out;
    for (const std::string& a : addresses) {
        out += QByteArray::fromStdString(a) + ':' + QByteArray::number(port) + '\n';
    }
    return out;
}
