// SPDX-License-Identifier: Apache-2.0
#include "cli/fleet_targets.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "cli/print_error.h"
#include "links/discovery_listener.h"

namespace {

using ListReader = bool (*)(std::istream&, const std::string&, std::vector<FleetTarget>&,
                            std::string&);

// "-" means stdin, which messages call "stdin". A file that cannot be opened, a bad line, or a
// list without devices each return kExitUsage.
int read_list_file(const std::string& path, ListReader read, std::vector<FleetTarget>& targets) {
    const std::string source = path == "-" ? "stdin" : path;
    std::ifstream file;
    if (path != "-") {
        file.open(path);
        if (!file) {
            print_error("cannot read " + path + ": " + std::strerror(errno));
            return kExitUsage;
        }
    }
    std::string error;
    if (!read(path == "-" ? std::cin : file, source, targets, error)) {
        print_error(error + "; nothing was sent");
        return kExitUsage;
    }
    if (targets.empty()) {
        print_error(source + " names no device");
        return kExitUsage;
    }
    return kExitOk;
}

// Listens on the discovery port for allMs milliseconds by running the Qt event loop until a
// single-shot timer quits it. The heard rows are then filtered by name.
int heard_targets(const CliOptions& o, const Settings& settings,
                  std::vector<FleetTarget>& targets) {
    DiscoveryListener listener;
    CodePage codePage;
    CodePage::byName(settings.codepage.toStdString(), codePage);
    listener.setCodePage(codePage);
    if (!listener.start(settings.discoveryPort)) {
        print_error(listener.errorString().toStdString());
        return kExitNoLink;
    }
    // This needs the QCoreApplication that main creates before anything else.
    QTimer::singleShot(*o.fleet.allMs, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    listener.drain();

    // An empty --match or --match-re turns that filter off; a row must pass both.
    const QString text = QString::fromLocal8Bit(o.fleet.match.c_str());
    const QRegularExpression re(QString::fromLocal8Bit(o.fleet.matchRe.c_str()));
    for (const auto& row : listener.table().rows()) {
        if (!text.isEmpty() && !row.name.contains(text)) continue;
        if (!o.fleet.matchRe.empty() && !re.match(row.name).hasMatch()) continue;
        // A heard device gets port 0.
        targets.push_back(FleetTarget{Way::Net, row.address, 0, {}});
    }
    // The message tells "nothing heard" apart from "heard, but none matched"; both return
    // kExitNoReply.
    if (targets.empty()) {
        const size_t heard = listener.table().size();
        print_error(heard == 0 ? "no device was heard"
                               : "none of the " + std::to_string(heard) + " devices heard matches");
        return kExitNoReply;
    }
    return kExitOk;
}

}  // namespace

// The first source given wins, in the order --hosts, --device-nos, --all. Without any of them
// there is one target from --host or --device-no, chosen by the way, with the other field left
// empty.
int gather_targets(const CliOptions& o, const Settings& settings,
                   std::vector<FleetTarget>& targets) {
    const FleetOptions& f = o.fleet;
    if (!f.hostsFile.empty()) return read_list_file(f.hostsFile, read_host_list, targets);
    if (!f.deviceNosFile.empty()) {
        return read_list_file(f.deviceNosFile, read_device_no_list, targets);
    }
    if (f.allMs) return heard_targets(o, settings, targets);
    targets.push_back(FleetTarget{o.way, o.way == Way::Net ? o.host : std::string(), 0,
                                  o.way == Way::Mqtt ? o.deviceNo : std::string()});
    return kExitOk;
}
