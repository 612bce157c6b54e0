// SPDX-License-Identifier: Apache-2.0
// The firmware update as the window runs it, against the floor in the same process: from
// the press of "Update" to the final reply on the GUI thread, the file read included. The
// window's path is the update page's: the file's figures read on the command runner's
// worker thread, then the operation's transfer there, every chunk reported through the
// runner to a progress bar with the page's text. The floor (update_floor.h) reads the file
// for its sum, announces, sends it again in 1 MiB blocks, waits 100 ms, reads the reply.
// Usage: bench_update [MiB [ROUNDS]]   (default 512 and 7; offscreen unless QT_QPA_PLATFORM
// is set)
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProgressBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/transfer_progress.h"
#include "bench_device.h"
#include "fleet/command_runner.h"
#include "protocol/firmware_operation.h"
#include "update_floor.h"

namespace {

// Seconds from the press to the outcome on the GUI thread, and the bar's updates.
double windowPath(DeviceSession& session, const std::string& path, int& updates) {
    CommandRunner runner;
    QProgressBar bar;
    TransferProgress progress;
    const QString format = QStringLiteral("%1 of %2 sent, %3/s");
    updates = 0;
    QObject::connect(&runner, &CommandRunner::progress, &bar, [&](qint64 sent, qint64 total) {
        bar.setValue(TransferProgress::percent(sent, total));
        bar.setFormat(progress.text(format, sent, total));
        ++updates;
    });
    QEventLoop loop;
    FirmwareOptions options;
    options.path = path;
    FirmwareOperation op(options);
    op.setProgress([&](int64_t s, int64_t t) { runner.reportProgress(s, t); });
    const auto t0 = Clock::now();
    progress.start();
    runner.run(
        QStringLiteral("read"),
        [&] {
            op.readFile();
            return CommandOutcome{};
        },
        [&](const CommandOutcome&) {
            runner.run(
                QStringLiteral("set_update"),
                [&] {
                    op.transfer(session);
                    return session.outcome();
                },
                [&](const CommandOutcome&) { loop.quit(); });
        });
    loop.exec();
    const double s = seconds(Clock::now() - t0);
    if (!op.outcome().ok())
        std::fprintf(stderr, "update failed: %s\n", op.outcome().text().c_str());
    return s;
}

double floorPath(int port, const std::string& path) {
    const auto t0 = Clock::now();
    if (floor_update::run("127.0.0.1", port, path.c_str()) != 0)
        std::fprintf(stderr, "floor failed\n");
    return seconds(Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long mib = argc > 1 ? std::atol(argv[1]) : 512;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string path = QDir::tempPath().toStdString() + "/bench_update.bin";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        for (long i = 0; i < mib; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    LinkSet links;
    BenchDevice dev;
    pointAt(links, dev);
    DeviceSession session(links);
    std::vector<double> ratio;
    int updates = 0;
    double lastWindow = 0, lastFloor = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each in turn goes first, so that neither gains from the order.
        double w = 0, f = 0;
        if (round % 2 == 0) {
            w = windowPath(session, path, updates);
            f = floorPath(dev.port(), path);
        } else {
            f = floorPath(dev.port(), path);
            w = windowPath(session, path, updates);
        }
        ratio.push_back(w / f);
        lastWindow = w;
        lastFloor = f;
        std::printf("round %d: window %.3f s, floor %.3f s, ratio %.3f\n", round, w, f, w / f);
    }
    std::printf(
        "update of %ld MiB from the file to the final reply: window path / floor time, median "
        "%.3f (last round %.3f s against %.3f s, %d progress updates shown)\n",
        mib, median(ratio), lastWindow, lastFloor, updates);
    std::remove(path.c_str());
    return 0;
}
