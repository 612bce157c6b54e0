// SPDX-License-Identifier: Apache-2.0
// The simulator's state file, whatever it holds: loading never fails but as the store
// says (a corrupt file moved aside, the defaults kept), and what a load took in is written
// back and read again unchanged.
#include <unistd.h>

#include <QJsonDocument>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/device_state.h"
#include "sim/sim_replies.h"
#include "sim/state_store.h"

namespace {

std::string folder() {
    // In memory where there is a memory file system: the writers sync every file.
    static const std::string dir = [] {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string name = std::string(base) + "/ondra-state-fuzz-XXXXXX";
            if (mkdtemp(name.data())) return name;
        }
        std::abort();
    }();
    return dir;
}

std::vector<DeviceState> defaults() {
    return {default_device_state(0, "127.0.0.1", "PS-0", "D0"),
            default_device_state(1, "127.0.0.2", "PS-1", "D1")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = folder() + "/state.json";
    std::remove((path + ".bad").c_str());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    std::vector<DeviceState> states = defaults();
    std::string message;
    StateStore store(path);
    const StateStore::Load load = store.load(states, message);
    if (load == StateStore::Load::Corrupt) {
        if (states != defaults() || message.empty()) std::abort();
        return 0;
    }
    if (load != StateStore::Load::Loaded) std::abort();
    for (const DeviceState& s : states) {
        if (!device_replies_fit(s)) std::abort();
    }
    std::string error;
    if (!store.saveAll(states, error)) std::abort();
    std::vector<DeviceState> again = defaults();
    std::string message2;
    StateStore second(path);
    if (second.load(again, message2) != StateStore::Load::Loaded || again != states) std::abort();
    return 0;
}
