// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonValue>
#include <QString>
#include <vector>

#include "fleet/target_list.h"

// The devices a job names, as the browser sends them: a JSON array of strings, each
//   "ADDRESS" or "ADDRESS:PORT"  a device on the network (dotted IPv4, checked as the
//                                window checks an address)
//   "mqtt:DEVICE-NO"             a device reached through the MQTT broker
//   "usb"                        the device on this machine's USB port
// Each named once; at most `max` of them. False with `error` saying which entry is bad.
bool read_job_targets(const QJsonValue& value, size_t max, std::vector<FleetTarget>& out,
                      QString& error);

// One entry as read_job_targets() reads it; false when it is none of the three forms.
bool read_job_target(const QString& text, FleetTarget& out);

// A target as read_job_targets() takes it back.
QString target_text(const FleetTarget& target);
