// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

// `count` IPv4 addresses counting up from `first` (dotted text), skipping those whose last
// part is 0 or 255. With more than one device they must stay inside 127.0.0.0/8, where every
// address is the local machine's without any set-up. False with `error` otherwise.
bool device_addresses(const std::string& first, int count, std::vector<std::string>& out,
                      std::string& error);
