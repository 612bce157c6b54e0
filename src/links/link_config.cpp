// SPDX-License-Identifier: Apache-2.0
#include "links/link_config.h"

#include "common/settings.h"

NetLink::Config netConfig(const Settings& settings, const ConnectionTarget& target) {
    NetLink::Config c;
    c.host = target.address;
    c.port = target.port != 0 ? target.port : settings.port;
    c.connectTimeoutMs = settings.connectTimeoutMs;
    c.readTimeoutMs = settings.readTimeoutMs;
    return c;
}

MqttLink::Config mqttConfig(const Settings& settings, const std::string& deviceNo) {
    MqttLink::Config c;
    c.host = settings.mqttHost.toStdString();
    c.port = settings.mqttPort;
    c.user = settings.mqttUser.toStdString();
    c.password = settings.mqttPassword.toStdString();
    c.deviceNo = deviceNo;
    c.tls = settings.mqttTls;
    c.caFile = settings.mqttCaFile.toStdString();
    c.codePage = settings.codepage.toStdString();
    c.readTimeoutMs = settings.readTimeoutMs;
    return c;
}
