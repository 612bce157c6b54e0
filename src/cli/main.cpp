// SPDX-License-Identifier: Apache-2.0
#include <QCoreApplication>
#include <cstdio>

#include "cli/cli_options.h"
#include "cli/cli_run.h"

// The QCoreApplication exists before parsing because a run with --all later runs its event loop.
// --help is checked before --version, and help prints the fleet usage after the general one.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    std::string error;
    if (!parse_cli(args, options, error)) {
        std::fprintf(stderr, "ondractl: %s\nTry 'ondractl --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(cli_usage().c_str(), stdout);
        std::fputs(kFleetUsage, stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("ondractl %s\n", ONDRA_VERSION);
        return kExitOk;
    }
    return run_cli(options);
}
