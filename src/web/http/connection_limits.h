// SPDX-License-Identifier: Apache-2.0
#pragma once

// What one client may hold of the gateway. Qt's HTTP server sets no limits of its own, so
// every connection passes a guard that enforces these before its bytes reach the parser.
struct ConnectionLimits {
    int maxConnections = 1000;     // open at once, WebSockets included
    int maxPerAddress = 128;       // from one peer address
    int requestTimeoutMs = 10000;  // from the connection (or the first byte) to a whole request
    int idleTimeoutMs = 15000;     // an idle keep-alive connection is closed after this
    int maxHeaderBytes = 16384;    // request line and headers
    int maxBodyBytes = 65536;      // a request's body as decoded
    int lingerMs = 2000;           // reading on after an error answer, before closing
    int maxLiveBacklogBytes = 4 << 20;  // unsent WebSocket data before a client is dropped
};
