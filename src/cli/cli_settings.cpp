// SPDX-License-Identifier: Apache-2.0
#include "cli/cli_settings.h"

#include "cli/cli_options.h"
#include "cli/print_error.h"
#include "common/code_page.h"
#include "common/parse.h"

Settings load_cli_settings(const CliOptions& o) {
    Settings s = Settings::load(o.config.empty() ? DefaultConfigPath()
                                                 : QString::fromLocal8Bit(o.config.c_str()));
    CodePage known;
    if (!CodePage::byName(s.codepage.toStdString(), known)) {
        print_error("unknown code page \"" + s.codepage.toStdString() +
                    "\" in the settings; using UTF-8");
    }
    if (o.timeoutMs) s.readTimeoutMs = *o.timeoutMs;
    if (o.port) s.port = *o.port;
    if (!o.broker.empty()) {
        // parse_cli has checked it.
        std::string host;
        int port = s.mqttPort;
        parse_host_port(o.broker, host, port, PortRule::Optional);
        s.mqttHost = QString::fromStdString(host);
        s.mqttPort = port;
    }
    return s;
}
