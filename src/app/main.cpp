// SPDX-License-Identifier: Apache-2.0
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/connect_option.h"
#include "app/tmain.h"
#include "common/language_cache.h"
#include "ui/app_icon.h"

namespace {

const char* const kUsage =
    R"(Usage: ondra [--connect DEVICE] [Qt options]

The window "printer server config tools": finds the print servers on the network,
connects to one over the network, a USB cable or an MQTT broker, shows its state and
changes its settings. ondractl offers the same commands from the shell.

Options:
  --connect DEVICE  start connected to DEVICE, without the connection dialog, and fill
                    the Home page: HOST[:PORT] (the network; without a port the setting
                    network/port), usb (the USB cable) or mqtt:DEVICE_NO (through the
                    broker of the settings). Says on stdout what the Home page shows
                    once it is filled, or on stderr why it is not.
  -h, --help        this text
  --version         the program's version
Every Qt program's options are taken too, e.g. -platform NAME, -style NAME.
)";

int usageError(const std::string& text) {
    std::fprintf(stderr, "ondra: %s\nTry 'ondra --help' for more information.\n", text.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered, and refused, before anything needs a display.
    std::optional<ConnectionTarget> connectTarget;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ondra %s\n", ONDRA_VERSION);
            return 0;
        }
        const char* value = nullptr;
        if (std::strcmp(argv[i], "--connect") == 0) {
            if (i + 1 == argc) return usageError("--connect needs a device");
            value = argv[++i];
        } else if (std::strncmp(argv[i], "--connect=", 10) == 0) {
            value = argv[i] + 10;
        }
        if (value) {
            if (connectTarget) return usageError("--connect is given twice");
            ConnectionTarget target;
            std::string error;
            if (!parse_connect_target(value, target, error))
                return usageError("--connect '" + std::string(value) + "': " + error);
            connectTarget = target;
        }
    }
    // Without its language file the window shows keys (pnl_home, lbl5) in place of texts:
    // say once which file it is.
    language_cache::onUnreadable([](const QString& path) {
        std::fprintf(stderr,
                     "ondra: cannot read the language file %s: the window shows keys in "
                     "place of its texts\n",
                     path.toLocal8Bit().constData());
    });
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    QApplication::setFont(font);
    QApplication::setWindowIcon(appIcon());
    Tmain main;
    main.show();
    if (connectTarget) {
        reportFirstFill(main, *connectTarget);
        main.connectTo(*connectTarget);
    }
    return app.exec();
}
