// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// The backups jobs write for download, in the state folder's "backups": one file per job,
// named after it. They hold the devices' app keys, so none stays longer than it must: a
// backup goes once downloaded, or kKeepSeconds after it was written (looked for whenever
// a new backup is begun), and at start every file there goes (no job of an earlier run
// can name one).
namespace backup_store {

constexpr int kKeepSeconds = 3600;

QString folder(const QString& stateDir);
QString path(const QString& stateDir, const QString& jobId);
// Where a backup is written before it is complete ("new-..."): never taken for an old one.
QString newPath(const QString& stateDir);

// Removes the complete backups written more than `keepSeconds` ago.
void removeOld(const QString& stateDir, int keepSeconds = kKeepSeconds);
// Removes every file of the folder.
void removeAll(const QString& stateDir);

}  // namespace backup_store
