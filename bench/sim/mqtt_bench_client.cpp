// SPDX-License-Identifier: Apache-2.0
// The floor for a sweep through the broker: the least a libmosquitto client can do.
//
//   mqtt_bench_client --port P --base D --count N [--parallel J] [--user U --password W]
//       one connection to the broker on 127.0.0.1:P, subscribed beforehand (not timed) to
//       the reply topic of each of the N devices D-0001 ... ; then get_system_info to each,
//       J at a time: the next is published as soon as a reply comes. Prints devices per
//       second.

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sweep {
    std::vector<std::string> devices;
    std::unordered_map<std::string, size_t> byReplyTopic;
    std::mutex mutex;
    std::condition_variable changed;
    bool connected = false;
    int subscribed = 0;
    size_t next = 0;
    size_t answered = 0;
    mosquitto* mosq = nullptr;
};

const std::string kCommand = R"({"cmd":"get_system_info"})";

void publishNext(Sweep& s) {
    // Called with the mutex held.
    if (s.next >= s.devices.size()) return;
    const std::string& topic = s.devices[s.next++];
    mosquitto_publish(s.mosq, nullptr, topic.c_str(), static_cast<int>(kCommand.size()),
                      kCommand.data(), 0, false);
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> o;
    for (int i = 1; i + 1 < argc; i += 2) o[argv[i]] = argv[i + 1];
    if (!o.count("--port") || !o.count("--base") || !o.count("--count")) {
        std::fprintf(stderr,
                     "usage: mqtt_bench_client --port P --base D --count N [--parallel J]\n");
        return 2;
    }
    const int count = std::stoi(o["--count"]);
    const size_t parallel = o.count("--parallel") ? std::stoul(o["--parallel"]) : 1;
    Sweep s;
    for (int i = 1; i <= count; ++i) {
        char no[64];
        std::snprintf(no, sizeof no, "%s-%04d", o["--base"].c_str(), i);
        s.devices.push_back(no);
        s.byReplyTopic[std::string(no) + "@return"] = static_cast<size_t>(i - 1);
    }

    mosquitto_lib_init();
    s.mosq = mosquitto_new(nullptr, true, &s);
    mosquitto_int_option(s.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_username_pw_set(s.mosq, o.count("--user") ? o["--user"].c_str() : "user",
                              o.count("--password") ? o["--password"].c_str() : "582917");
    mosquitto_connect_callback_set(s.mosq, [](mosquitto*, void* obj, int rc) {
        auto& s = *static_cast<Sweep*>(obj);
        std::lock_guard lock(s.mutex);
        s.connected = rc == 0;
        s.changed.notify_all();
    });
    mosquitto_subscribe_callback_set(s.mosq, [](mosquitto*, void* obj, int, int, const int*) {
        auto& s = *static_cast<Sweep*>(obj);
        std::lock_guard lock(s.mutex);
        ++s.subscribed;
        s.changed.notify_all();
    });
    mosquitto_message_callback_set(s.mosq, [](mosquitto*, void* obj, const mosquitto_message* m) {
        auto& s = *static_cast<Sweep*>(obj);
        if (!s.byReplyTopic.count(m->topic)) return;
        std::lock_guard lock(s.mutex);
        ++s.answered;
        publishNext(s);
        s.changed.notify_all();
    });
    if (mosquitto_connect(s.mosq, "127.0.0.1", std::stoi(o["--port"]), 60) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(s.mosq) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "cannot connect to the broker\n");
        return 1;
    }
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&s] { return s.connected; });
    lock.unlock();
    for (const auto& [topic, index] : s.byReplyTopic) {
        mosquitto_subscribe(s.mosq, nullptr, topic.c_str(), 0);
    }
    lock.lock();
    s.changed.wait(lock, [&s, count] { return s.subscribed == count; });

    const auto start = Clock::now();
    for (size_t i = 0; i < parallel; ++i) publishNext(s);
    const bool done = s.changed.wait_for(lock, std::chrono::seconds(60),
                                         [&s] { return s.answered == s.devices.size(); });
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    lock.unlock();
    std::printf("bare mqtt sweep: %d devices, %zu parallel, %.3f s, %.0f devices/s, %zu answered\n",
                count, parallel, took, static_cast<double>(s.answered) / took, s.answered);
    mosquitto_disconnect(s.mosq);
    mosquitto_loop_stop(s.mosq, false);
    mosquitto_destroy(s.mosq);
    mosquitto_lib_cleanup();
    return done ? 0 : 1;
}
