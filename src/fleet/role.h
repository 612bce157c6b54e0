// SPDX-License-Identifier: Apache-2.0
#pragma once

// What an account may do, in rising order: each role may do all that the ones below it
// may. The operation rows name the least role of each job; the window and ondractl run
// with every right, the gateway checks its accounts against it.
enum class Role { None = 0, Viewer = 1, Operator = 2, Admin = 3 };
