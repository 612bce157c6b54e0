// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

// ondractl run as a process for fleet tests, in a folder of its own that holds its
// settings file (config.ini, written by the test when it needs settings) and any files the
// test writes.
class FleetCtl {
  public:
    struct Result {
        int status = -1;
        QByteArray out;
        QByteArray err;
        std::vector<QJsonObject> lines;  // stdout, one JSON object a line
        // The line of each target.
        std::map<std::string, QJsonObject> byTarget() const;
    };

    // config.ini with these lines (e.g. "[network]", "discovery_port=5123").
    void settings(const QStringList& lines);
    // A file in the folder; returns its path.
    QString file(const QString& name, const QByteArray& content);
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Runs `ondractl --config FOLDER/config.ini ARGS`, with `input` on stdin.
    Result run(const QStringList& args, const QByteArray& input = {}, int waitMs = 60000);

  private:
    QTemporaryDir dir_;
};

// "ADDRESS:PORT\n" for each address.
QByteArray hostLines(const std::vector<std::string>& addresses, int port);
