// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// `path` for a label that wraps its text: a line may break after a path separator and
// nowhere else, so that no file or folder name is split (a name holding a hyphen or a
// dot would otherwise break there). Looks and copies as the path itself, but for
// invisible joiners and break points.
QString wrappablePath(const QString& path);
