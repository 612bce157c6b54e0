// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` has passed; whether it held. The
// one way tests wait for a condition: never a fixed sleep.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
