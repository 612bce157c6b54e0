// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "common/settings.h"
#include "links/link_set.h"
#include "protocol/device_session.h"

// A device session with links of its own, configured from the settings plus a target: what
// a front end holds for each device it talks to.
class LinkedSession {
  public:
    LinkedSession(const Settings& settings, const ConnectionTarget& target) : session_(links_) {
        retarget(settings, target);
    }

    // Points the links at `target` with `settings`' ports, waits and code page. Not while a
    // command runs on this session.
    void retarget(const Settings& settings, const ConnectionTarget& target) {
        links_.applySettings(settings, target);
        CodePage codePage;
        CodePage::byName(settings.codepage.toStdString(), codePage);  // UTF-8 when unknown
        session_.setCodePage(codePage);
        session_.setTarget(target);
    }

    DeviceSession& session() { return session_; }
    LinkSet& links() { return links_; }

  private:
    LinkSet links_;
    DeviceSession session_;
};
