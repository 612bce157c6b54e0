// SPDX-License-Identifier: Apache-2.0
// The firmware update as the window runs it, against a raw send of the same 64 MiB:
// run_firmware_update on the command runner's worker thread, every chunk reported through
// the runner to a progress bar on the GUI thread with the page's text (bytes of the whole,
// rate). The direct call without progress (as the command line runs it) is shown beside.
// Usage: bench_update   (runs on the offscreen platform unless QT_QPA_PLATFORM is set)
#include <QApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <cstdio>

#include "app/command_runner.h"
#include "app/transfer_progress.h"
#include "bench_device.h"
#include "protocol/firmware_flow.h"

namespace {

// The device's fixed pause before the final read, left out of both figures.
constexpr double kPause = 0.100;

FirmwareImage imageOf(const std::string& bytes) {
    FirmwareImage image;
    image.name = "fw.bin";
    image.bytes = bytes;
    image.crc = get_crc(bytes.data(), static_cast<int32_t>(bytes.size()));
    return image;
}

// The window's path: runner, progress across threads, bar and text on the GUI thread.
// Seconds from the start to the outcome on the GUI thread, and how many progress
// updates the bar took.
double windowPath(DeviceSession& session, const FirmwareImage& image, int& updates) {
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
    UpdateOutcome out;
    const auto t0 = Clock::now();
    progress.start();
    runner.run(
        QStringLiteral("set_update"),
        [&] {
            out = run_firmware_update(session, 1, image, image.name,
                                      [&](int64_t s, int64_t t) { runner.reportProgress(s, t); });
            return session.outcome();
        },
        [&](const CommandOutcome&) { loop.quit(); });
    loop.exec();
    const double s = seconds(Clock::now() - t0) - kPause;
    if (!out.ok()) std::fprintf(stderr, "update failed: %s\n", out.reason.c_str());
    return s;
}

double directCall(DeviceSession& session, const FirmwareImage& image) {
    const auto t0 = Clock::now();
    const UpdateOutcome out = run_firmware_update(session, 1, image, image.name);
    if (!out.ok()) std::fprintf(stderr, "update failed: %s\n", out.reason.c_str());
    return seconds(Clock::now() - t0) - kPause;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LinkSet links;
    BenchDevice dev;
    pointAt(links, dev);
    DeviceSession session(links);
    const std::string file(64u << 20, '\x5a');
    const FirmwareImage image = imageOf(file);
    std::vector<double> window, direct, raw, ratio, directRatio;
    int updates = 0;
    for (int round = 0; round < 9; ++round) {
        // Each in turn goes first, so that neither gains from the order.
        const double r = rawTransfer(dev.port(), file);
        double w = 0, d = 0;
        if (round % 2 == 0) {
            w = windowPath(session, image, updates);
            d = directCall(session, image);
        } else {
            d = directCall(session, image);
            w = windowPath(session, image, updates);
        }
        raw.push_back(file.size() / r / 1e6);
        window.push_back(file.size() / w / 1e6);
        direct.push_back(file.size() / d / 1e6);
        ratio.push_back(r / w);
        directRatio.push_back(r / d);
    }
    std::printf(
        "update: window path %.0f MB/s (%d progress updates shown in the last round), direct "
        "call %.0f MB/s, raw %.0f MB/s (64 MiB, the 100 ms pause before the final read left "
        "out); ratio window/raw throughput %.2f (target >= 0.9), direct/raw %.2f\n",
        median(window), updates, median(direct), median(raw), median(ratio), median(directRatio));
    return 0;
}
