// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mqtt/mosquitto_broker.h"

// A test suite that shares one real broker among its tests (with a TLS listener when
// `kTls`); every test fails in SetUp, saying why, when the broker could not start.
template <bool kTls = false>
class BrokerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        broker_ = std::make_unique<MosquittoBroker>();
        if (!broker_->start(brokerError_, kTls)) broker_.reset();
    }
    static void TearDownTestSuite() { broker_.reset(); }
    void SetUp() override { ASSERT_TRUE(broker_) << brokerError_; }

    // A link's config or a session's options aimed at the broker's plain port, with its
    // account.
    template <typename Aim>
    static Aim atBroker() {
        Aim a;
        a.host = "127.0.0.1";
        a.port = broker_->port();
        a.user = MosquittoBroker::kUser;
        a.password = MosquittoBroker::kPassword;
        return a;
    }

    static inline std::unique_ptr<MosquittoBroker> broker_;
    static inline std::string brokerError_;
};
