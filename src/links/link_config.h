// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "links/mqtt_link.h"
#include "links/net_link.h"
#include "protocol/connection_target.h"

struct Settings;

// The one place where settings and a target become link configurations: every wait, port
// and broker setting, for one device and for fleets alike.

// The TCP link to `target`: its address, its port (0: the settings' port) and the waits.
NetLink::Config netConfig(const Settings& settings, const ConnectionTarget& target);

// The broker link for device number `deviceNo` (empty for a fleet's shared connection):
// the broker, account, TLS, code page and the reply wait.
MqttLink::Config mqttConfig(const Settings& settings, const std::string& deviceNo);
