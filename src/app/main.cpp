// SPDX-License-Identifier: Apache-2.0
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/tmain.h"
#include "ui/pictures.h"

namespace {

const char* const kUsage =
    R"(Usage: ondra [Qt options]

The window "printer server config tools": finds the print servers on the network,
connects to one over the network, a USB cable or an MQTT broker, shows its state and
changes its settings. ondractl offers the same commands from the shell.

Options:
  -h, --help      this text
  --version       the program's version
Every Qt program's options are taken too, e.g. -platform NAME, -style NAME.
)";

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything needs a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ondra %s\n", ONDRA_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    QApplication::setFont(font);
    QApplication::setWindowIcon(iconPixmap());
    Tmain main;
    main.show();
    return app.exec();
}
