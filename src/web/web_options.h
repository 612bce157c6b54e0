// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// The command line: serve, or manage accounts ("user add|passwd|remove|list").
struct WebOptions {
    QString config;  // --config FILE
    QString listen;  // --listen ADDRESS:PORT, over the config's
    QString state;   // --state DIR
    bool help = false;
    bool version = false;
    QString userAction;  // add, passwd, remove, list; empty: serve
    QString userName;
    QString role;  // --role
};

extern const char* const kWebUsage;

// False with `error` set on a bad command line.
bool parse_web_options(const QStringList& args, WebOptions& o, QString& error);

// The state folder: --state, else $XDG_STATE_HOME/ondra-web, else ~/.local/state/ondra-web.
QString state_dir(const WebOptions& o);
