// SPDX-License-Identifier: Apache-2.0
#include "mqtt/mosquitto_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/tcp_peer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string findProgram(const std::string& name) {
    // Only these fixed folders are searched, not PATH. The result is empty when none of them holds
    // an executable of that name.
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Starts `args` with stdout and stderr going to `output`.
pid_t spawn(const std::vector<std::string>& args, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout is opened for appending and created with mode 0600 if absent. stderr is made a copy
    // of it, so both streams land in one file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    // The pointers stay valid because args outlives the posix_spawn call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, which is mapped to -1, the value
    // callers test for.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// waitpid with a deadline; true when the process has ended (status in `status`).
bool waitEnded(pid_t pid, int timeoutMs, int& status) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // A waitpid error also counts as ended, and status is then not filled in. A timeout of 0
        // checks exactly once.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool portAccepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs a tool to its end (at most 10 s); false with its output in `error` when it failed.
bool run(const std::vector<std::string>& args, const std::string& dir, std::string& error) {
    const std::string output = dir + "/tool.out";
    int status = 0;
    const pid_t pid = spawn(args, output);
    // A tool that could not start, was killed, ran past 10 s or exited non-zero fails the same
    // way.
    if (pid < 0 || !waitEnded(pid, 10000, status) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        error = args[0] + " failed: " + readFile(output);
        return false;
    }
    return true;
}

// A test CA (`name`.crt/.key) on elliptic-curve keys, which are quick to make.
bool makeCa(const std::string& openssl, const std::string& dir, const std::string& name,
            std::string& error) {
    // -nodes leaves the key unencrypted, so the broker reads it without a passphrase. The
    // certificate is self-signed and valid for 2 days.
    return run(
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=ondra test " + name, "-keyout",
         dir + "/" + name + ".key", "-out", dir + "/" + name + ".crt"},
        dir, error);
}

// server.crt/.key for 127.0.0.1, signed by the CA `ca`.
bool makeServerCert(const std::string& openssl, const std::string& dir, const std::string& ca,
                    std::string& error) {
    std::ofstream(dir + "/server.ext") << "subjectAltName=IP:127.0.0.1\n";
    return run({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", dir + "/server.key", "-out",
                dir + "/server.csr"},
               dir, error) &&
           run({openssl, "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/" + ca + ".crt",
                "-CAkey", dir + "/" + ca + ".key", "-CAcreateserial", "-days", "2", "-extfile",
                dir + "/server.ext", "-out", dir + "/server.crt"},
               dir, error);
}

}  // namespace

MosquittoBroker::~MosquittoBroker() {
    stop();
}

bool MosquittoBroker::start(std::string& error, bool withTls) {
    const std::string broker = findProgram("mosquitto");
    const std::string passwdTool = findProgram("mosquitto_passwd");
    if (broker.empty() || passwdTool.empty()) {
        error = "mosquitto and mosquitto_passwd are needed (Debian package mosquitto)";
        return false;
    }
    char pattern[] = "/tmp/ondra-mqtt-XXXXXX";
    if (!mkdtemp(pattern)) {
        error = "cannot create a folder for the broker";
        return false;
    }
    // dir_ is set before any later step, so stop() removes the folder even when start() fails
    // after this point.
    dir_ = pattern;

    if (!run({passwdTool, "-b", "-c", dir_ + "/passwd", kUser, kPassword}, dir_, error)) {
        return false;
    }
    if (withTls) {
        const std::string openssl = findProgram("openssl");
        if (openssl.empty()) {
            error = "openssl is needed for the TLS listener (Debian package openssl)";
            return false;
        }
        // Only ca signs the server certificate, so other-ca is a CA that the server's chain does
        // not lead to.
        if (!makeCa(openssl, dir_, "ca", error) || !makeCa(openssl, dir_, "other-ca", error) ||
            !makeServerCert(openssl, dir_, "ca", error)) {
            return false;
        }
        tlsPort_ = unusedTcpPort();
    }

    port_ = unusedTcpPort();
    const passwd* me = getpwuid(getuid());
    std::ofstream conf(dir_ + "/mosquitto.conf");
    conf << "listener " << port_ << " 127.0.0.1\n"
         << "allow_anonymous false\n"
         << "password_file " << dir_ << "/passwd\n"
         << "persistence false\n"
         << "log_dest file " << dir_ << "/broker.log\n"
         << "log_type all\n"
         << "log_timestamp false\n";
    if (me) conf << "user " << me->pw_name << "\n";  // stay who we are, also as root
    if (withTls) {
        // The TLS settings follow their own listener line, so they apply to that listener and not
        // to the plain one.
        conf << "listener " << tlsPort_ << " 127.0.0.1\n"
             << "cafile " << caFile() << "\n"
             << "certfile " << dir_ << "/server.crt\n"
             << "keyfile " << dir_ << "/server.key\n";
    }
    conf << extraConfig_;
    // Closing flushes the file before mosquitto reads it.
    conf.close();

    return launch(error);
}

bool MosquittoBroker::launch(std::string& error) {
    const std::string broker = findProgram("mosquitto");
    // The program is looked up again, so restart() needs nothing kept from start().
    pid_ = spawn({broker, "-c", dir_ + "/mosquitto.conf"}, dir_ + "/broker.out");
    if (pid_ < 0) {
        error = "cannot start " + broker;
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    // This polls every 20 ms until the plain port, and the TLS port when there is one, accept
    // connections. A broker that exits meanwhile ends the wait at once. On the 10 s timeout pid_
    // stays set, so stop() still ends the process.
    while (!portAccepts(port_) || (tlsPort_ != 0 && !portAccepts(tlsPort_))) {
        if (waitEnded(pid_, 0, status)) {
            pid_ = -1;
            error = "mosquitto ended at start: " + readFile(dir_ + "/broker.out") + log();
            return false;
        }
        if (Clock::now() >= deadline) {
            error = "mosquitto did not listen within 10 s: " + log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void MosquittoBroker::end() {
    // pid_ is -1 after the first call, so later calls do nothing.
    if (pid_ <= 0) return;
    int status = 0;
    kill(pid_, SIGTERM);
    if (!waitEnded(pid_, 5000, status)) {
        kill(pid_, SIGKILL);
        waitEnded(pid_, 5000, status);
    }
    pid_ = -1;
}

bool MosquittoBroker::restart(std::string& error) {
    // dir_, port_ and tlsPort_ are kept, so the broker comes back with the same configuration on
    // the same ports.
    end();
    return launch(error);
}

void MosquittoBroker::stop() {
    end();
    // Clearing dir_ makes a second stop() harmless. Removal errors are ignored.
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        dir_.clear();
    }
}

std::string MosquittoBroker::log() const {
    return readFile(dir_ + "/broker.log");
}

bool MosquittoBroker::waitForLog(const std::string& text, size_t from, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const std::string all = log();
        // The whole log is reread on each poll, and only text at or after byte from counts.
        // Passing a size taken earlier skips what came before.
        if (all.size() > from && all.find(text, from) != std::string::npos) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
