// SPDX-License-Identifier: Apache-2.0
// The floor process for `ondractl update`: update_floor HOST PORT FILE.
#include "update_floor.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: update_floor HOST PORT FILE\n", stderr);
        return 2;
    }
    return floor_update::run(argv[1], std::atoi(argv[2]), argv[3]);
}
