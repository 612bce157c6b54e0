// SPDX-License-Identifier: Apache-2.0
// ondra-sim: a simulated print server for the demo, the tests and the benchmarks.

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "device_addresses.h"
#include "mqtt_device_pool.h"
#include "sim_device.h"
#include "sim_log.h"
#include "sim_options.h"
#include "sim_server.h"
#include "state_store.h"

namespace {

constexpr const char* kDefaultMqttPassword = "582917";

std::string numbered(const std::string& base, int index, int count) {
    if (count == 1) return base;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%04d", index + 1);
    return base + suffix;
}

// The first line of `path`, without its line end.
bool read_password(const std::string& path, std::string& password, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the MQTT password file " + path;
        return false;
    }
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::string error;
    switch (parse_sim_options(argc, argv, options, error)) {
        case ParseResult::Help:
            std::cout << sim_usage();
            return 0;
        case ParseResult::Version:
            std::cout << "ondra-sim " << ONDRA_VERSION << "\n";
            return 0;
        case ParseResult::Error:
            std::cerr << "ondra-sim: " << error << "\n(ondra-sim --help lists the options)\n";
            return 2;
        case ParseResult::Run:
            break;
    }
    set_sim_verbose(options.verbose);

    std::vector<std::string> addresses;
    if (!device_addresses(options.listen, options.count, addresses, error)) {
        std::cerr << "ondra-sim: " << error << "\n";
        return 2;
    }

    // Signals are taken by the event loop (signalfd); every thread started later inherits
    // the mask, so none of them is interrupted by one.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> deviceNos;
    std::vector<DeviceState> states;
    for (int i = 0; i < options.count; ++i) {
        char fallback[16];
        std::snprintf(fallback, sizeof fallback, "PS%08d", i + 1);
        deviceNos.push_back(options.deviceNo.empty()
                                ? std::string(fallback)
                                : numbered(options.deviceNo, i, options.count));
        states.push_back(default_device_state(
            i, addresses[i], numbered(options.name, i, options.count), deviceNos.back()));
    }

    std::unique_ptr<StateStore> store;
    if (!options.stateFile.empty()) {
        store = std::make_unique<StateStore>(options.stateFile);
        std::string message;
        const auto loaded = store->load(states, message);
        if (!message.empty()) sim_log_error(message);
        if (loaded == StateStore::Load::Unreadable) return 1;
    }

    const DeviceConfig config{options.accessPoints, options.maxFirmware};
    std::vector<std::unique_ptr<SimDevice>> devices;
    for (int i = 0; i < options.count; ++i) {
        devices.push_back(std::make_unique<SimDevice>(i, addresses[i], states[i], config));
        if (store) {
            devices.back()->setChangeListener([&store](int index, const DeviceState& state) {
                std::string why;
                if (!store->update(index, state, why)) sim_log_error(why);
            });
        }
    }

    SimServer server(options, devices);
    if (!server.open(error)) {
        std::cerr << "ondra-sim: " << error << "\n";
        return 1;
    }
    if (store && !store->saveAll(states, error)) {
        std::cerr << "ondra-sim: " << error << "\n";
        return 1;
    }

    // A device given a new fixed address moves its listener there, whichever way the
    // command came.
    for (auto& device : devices) {
        device->setMoveRequester([&server](int index, const std::string& address) {
            server.requestMove(index, address);
        });
    }

    // Every device's MQTT session, all connected at once.
    std::unique_ptr<MqttDevicePool> mqtt;
    if (!options.mqttHost.empty()) {
        std::string password = kDefaultMqttPassword;
        if (!options.mqttPasswordFile.empty() &&
            !read_password(options.mqttPasswordFile, password, error)) {
            std::cerr << "ondra-sim: " << error << "\n";
            return 1;
        }
        mqtt = std::make_unique<MqttDevicePool>(options.mqttHost, options.mqttPort,
                                                options.mqttUser, password);
        for (auto& device : devices) {
            SimDevice* d = device.get();
            d->setRebootRequester([&server](int index) { server.requestReboot(index); });
            mqtt->add(deviceNos[d->index()],
                      [d](const std::string& json) { return d->handleCommand(json); });
        }
        if (!mqtt->start(error)) {
            std::cerr << "ondra-sim: MQTT: " << error << "\n";
            return 1;
        }
    }

    std::string ready = "listening " + addresses.front() + ":" + std::to_string(server.port());
    if (options.count > 1) {
        ready += " devices " + std::to_string(options.count) + " last " + addresses.back();
    }
    std::cout << ready << std::endl;

    server.run();

    if (mqtt) mqtt->stop();
    if (store) {
        std::vector<DeviceState> finalStates;
        for (const auto& d : devices) finalStates.push_back(d->state());
        if (!store->saveAll(finalStates, error)) {
            sim_log_error(error);
            return 1;
        }
    }
    sim_log_verbose("stopped");
    return 0;
}
