// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include "web/http/http_reply.h"

// The front end's files, from the resources built into the program; nothing on disk is
// ever reached. `rawPath` is the request path as sent (still percent-encoded): only one
// segment of letters, digits, "-" and "_" with one extension is looked up, so "..",
// "%2e%2e", backslashes and sub-folders find nothing (404). "/" is index.html, or
// setup.html while there is no account.
Reply static_file(const QString& rawPath, bool haveAccounts);
