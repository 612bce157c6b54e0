// SPDX-License-Identifier: Apache-2.0
#include "web/store/backup_store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace backup_store {

namespace {

const QLatin1String kNewPrefix("new-");

}  // namespace

QString folder(const QString& stateDir) {
    return stateDir + QStringLiteral("/backups");
}

QString path(const QString& stateDir, const QString& jobId) {
    return folder(stateDir) + u'/' + jobId + QStringLiteral(".json");
}

QString newPath(const QString& stateDir) {
    return folder(stateDir) + u'/' + kNewPrefix +
           QString::fromLatin1(QByteArray::number(QRandomGenerator::global()->generate64(), 16)) +
           QStringLiteral(".json");
}

void removeOld(const QString& stateDir, int keepSeconds) {
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-keepSeconds);
    const QFileInfoList files = QDir(folder(stateDir)).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files) {
        // A file still being written belongs to its running job, which removes it.
        if (f.fileName().startsWith(kNewPrefix)) continue;
        if (f.lastModified().toUTC() < limit) QFile::remove(f.filePath());
    }
}

void removeAll(const QString& stateDir) {
    const QFileInfoList files = QDir(folder(stateDir)).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files) QFile::remove(f.filePath());
}

}  // namespace backup_store
