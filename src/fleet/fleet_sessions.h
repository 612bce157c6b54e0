// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

#include "fleet/fleet_runner.h"
#include "links/broker_hub.h"
#include "links/link_config.h"
#include "links/linked_session.h"

// A worker's session over the network: its own links, aimed at each device in turn.
class NetWorkerSession : public WorkerSession {
  public:
    // `port` 0: the settings' port, for targets that name none.
    NetWorkerSession(const Settings& settings, int port)
        : settings_(settings), port_(port), linked_(settings, ConnectionTarget{}) {}

    DeviceSession& aim(const FleetTarget& t) override {
        ConnectionTarget target;
        target.way = Way::Net;
        target.address = t.address;
        target.port = t.port != 0 ? t.port : port_;
        if (!aimed_) {
            linked_.retarget(settings_, target);  // waits, code page, the rest of the links
            aimed_ = true;
        } else {
            // Only the address and port change from one device to the next.
            linked_.links().net.setConfig(netConfig(settings_, target));
            linked_.session().setTarget(target);
        }
        return linked_.session();
    }

  private:
    const Settings& settings_;
    const int port_;
    LinkedSession linked_;
    bool aimed_ = false;
};

// A worker's session through the broker hub that all workers share.
class MqttWorkerSession : public WorkerSession {
  public:
    MqttWorkerSession(BrokerHub& hub, const CodePage& codePage)
        : links_(hub, codePage), session_(links_, codePage) {}

    DeviceSession& aim(const FleetTarget& t) override {
        links_.setDevice(t.deviceNo);
        ConnectionTarget target;
        target.way = Way::Mqtt;
        target.deviceNo = t.deviceNo;
        session_.setTarget(target);
        return session_;
    }

  private:
    HubLinks links_;
    DeviceSession session_;
};

// A worker's sessions for a run whose targets may be of every kind (a restore of a backup
// made over both ways, the Devices page's selection): network targets over its own links,
// device numbers through the hub when there is one, and USB targets over the USB link,
// opened on first use.
class FleetWorkerSession : public WorkerSession {
  public:
    // `port` 0: the settings' port, for targets that name none.
    FleetWorkerSession(const Settings& settings, int port, BrokerHub* hub, const CodePage& codePage)
        : settings_(settings), net_(settings, port) {
        if (hub) mqtt_ = std::make_unique<MqttWorkerSession>(*hub, codePage);
    }

    DeviceSession& aim(const FleetTarget& t) override {
        if (t.way == Way::Mqtt && mqtt_) return mqtt_->aim(t);
        if (t.way != Way::Usb) return net_.aim(t);
        if (!usb_)
            usb_ =
                std::make_unique<LinkedSession>(settings_, ConnectionTarget{Way::Usb, {}, 0, {}});
        return usb_->session();
    }

  private:
    const Settings& settings_;
    NetWorkerSession net_;
    std::unique_ptr<MqttWorkerSession> mqtt_;
    std::unique_ptr<LinkedSession> usb_;
};
