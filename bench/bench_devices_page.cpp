// SPDX-License-Identifier: Apache-2.0
// The window while 10,000 simulated print servers announce themselves every second: CPU
// time and resident memory of this process with the Devices page hidden (Home shown) and
// then shown, in one run, and against them the floor: a bare loop taking the same
// datagrams on the same port. Run with QT_QPA_PLATFORM=offscreen or under xvfb-run.
//
//   bench_devices_page [ONDRA-SIM] [--count N] [--seconds S]

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/device_list_model.h"
#include "app/devices_page.h"
#include "app/tmain.h"

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Resident memory now, in MiB.
double rssMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Runs the event loop for `seconds`.
void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Phase {
    double cpu = 0;  // share of one core
    double rss = 0;  // MiB at its end
};

Phase measure(double seconds) {
    const double c0 = cpuSeconds();
    const double w0 = wallSeconds();
    runFor(seconds);
    return {(cpuSeconds() - c0) / (wallSeconds() - w0), rssMiB()};
}

// A bare receive loop on `port` for `seconds`: wait for datagrams, let them gather for
// `gatherMs` (the listener's wait; 0: none), take them 64 to a call until none wait,
// nothing done with them.
Phase bareReceive(int port, double seconds, int gatherMs) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int rcvbuf = 8 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "bare loop: cannot bind UDP port %d\n", port);
        if (fd >= 0) close(fd);
        return {};
    }
    constexpr int kBatch = 64;
    constexpr int kSize = 8192;
    static uint8_t buffers[kBatch][kSize];
    mmsghdr msgs[kBatch];
    iovec iovs[kBatch];
    long taken = 0;
    const double c0 = cpuSeconds();
    const double w0 = wallSeconds();
    while (wallSeconds() - w0 < seconds) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (gatherMs > 0) {
            const timespec gather{0, gatherMs * 1000000L};
            nanosleep(&gather, nullptr);
        }
        for (;;) {
            for (int i = 0; i < kBatch; ++i) {
                iovs[i] = {buffers[i], kSize};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_iov = &iovs[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            const int got = recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
            if (got <= 0) break;
            taken += got;
        }
    }
    const Phase phase{(cpuSeconds() - c0) / (wallSeconds() - w0), rssMiB()};
    close(fd);
    std::printf("bare loop (gathering %d ms) took %.0f datagrams a second\n", gatherMs,
                static_cast<double>(taken) / seconds);
    return phase;
}

}  // namespace

int main(int argc, char** argv) {
    QString sim = QStringLiteral("ondra-sim");
    int count = 10000;
    double seconds = 20;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QStringLiteral("--count") && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (a == QStringLiteral("--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            sim = a;
        }
    }
    QTemporaryDir home;
    const int discoveryPort = 20000 + static_cast<int>(getpid() % 20000);
    QFile config(home.filePath(QStringLiteral("config.ini")));
    if (!config.open(QIODevice::WriteOnly)) return 1;
    config.write(
        QStringLiteral("[network]\ndiscovery_port=%1\nport=1\n").arg(discoveryPort).toUtf8());
    config.close();
    qputenv("ONDRA_HOME", home.path().toLocal8Bit());

    QApplication app(argc, argv);
    QProcess announcer;
    announcer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    announcer.start(sim, {"--count", QString::number(count), "--port", "0", "--announce-to",
                          QStringLiteral("127.0.0.1:%1").arg(discoveryPort)});
    if (!announcer.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(sim));
        return 1;
    }

    Tmain window;
    if (auto* t = window.findChild<QTimer*>(QStringLiteral("tmr2"))) t->stop();
    window.show();
    auto* page = window.findChild<DevicesPage*>();

    // Until every device is listed (they announce once a second).
    const double start = wallSeconds();
    while (page->model().count() < count && wallSeconds() - start < 60) runFor(0.5);
    std::printf("listed %d of %d devices in %.1f s\n", page->model().count(), count,
                wallSeconds() - start);

    window.pnl_homeClick();
    runFor(2);
    const Phase hidden = measure(seconds);
    window.pnl_devicesClick();
    runFor(2);
    const Phase shown = measure(seconds);
    // Sorted by the column every announcement changes: the worst case for the view.
    page->table()->sortByColumn(DeviceListModel::LastHeard, Qt::DescendingOrder);
    runFor(2);
    const Phase sorted = measure(seconds);
    // The floor, on the same port once the window no longer listens.
    window.connection().discovery().stop();
    const Phase eager = bareReceive(discoveryPort, seconds, 0);
    const Phase bare = bareReceive(discoveryPort, seconds, 50);

    std::printf("%-34s %8s %9s\n", "", "CPU", "RSS MiB");
    std::printf("%-34s %7.1f%% %9.1f\n", "page hidden (Home shown)", hidden.cpu * 100, hidden.rss);
    std::printf("%-34s %7.1f%% %9.1f\n", "Devices page shown", shown.cpu * 100, shown.rss);
    std::printf("%-34s %7.1f%% %9.1f\n", "shown, sorted by last heard", sorted.cpu * 100,
                sorted.rss);
    std::printf("%-34s %7.1f%%\n", "bare loop, woken per arrival", eager.cpu * 100);
    std::printf("%-34s %7.1f%%\n", "bare receive loop, 50 ms gathering", bare.cpu * 100);
    std::printf("shown/hidden CPU ratio %.2f, sorted/hidden %.2f\n",
                hidden.cpu > 0 ? shown.cpu / hidden.cpu : 0,
                hidden.cpu > 0 ? sorted.cpu / hidden.cpu : 0);
    std::printf("shown/bare CPU ratio %.2f, sorted/bare %.2f\n",
                bare.cpu > 0 ? shown.cpu / bare.cpu : 0, bare.cpu > 0 ? sorted.cpu / bare.cpu : 0);
    announcer.terminate();
    announcer.waitForFinished(5000);
    return 0;
}
