// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdio>

class Database;
struct WebOptions;

// "ondra-web user add|passwd|remove|list": the password comes from `in`, one line.
// Returns the exit status; messages go to stderr, the list to stdout.
int run_user_command(const WebOptions& o, Database& db, std::FILE* in);
