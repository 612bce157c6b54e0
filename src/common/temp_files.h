// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

// Files written whole through a temporary beside them ("FILE.tmp.<pid>") that a rename
// then puts in place. The writer's process id in the name tells, after a crash or a
// kill -9, whose temporary it was, so that the next writer can remove what the dead left
// (such files may hold cloud keys).

// The folder of `path` ("." when it has none).
std::string folder_of(const std::string& path);

// "FILE.tmp.<pid>" of this process.
std::string temporary_name(const std::string& path);

// Removes the FILE.tmp.<pid> files of processes that no longer run; a file of a running
// process is left to it. Returns the paths removed.
std::vector<std::string> remove_stale_temporaries(const std::string& path);
