// SPDX-License-Identifier: Apache-2.0
#include "app/connect_option.h"

#include <QLineEdit>
#include <cstdio>
#include <memory>

#include "app/info_page.h"
#include "app/tmain.h"
#include "common/parse.h"

namespace {

// Characters that cannot be part of an MQTT topic level or that would split one.
bool badTopicChar(char c) {
    return c == '+' || c == '#' || c == '/' || static_cast<unsigned char>(c) <= ' ';
}

bool hostChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '%';
}

std::string describe(const ConnectionTarget& target) {
    if (target.way == Way::Usb) return "usb";
    if (target.way == Way::Mqtt) return "mqtt:" + target.deviceNo;
    if (target.port == 0) return target.address;
    return target.address + ":" + std::to_string(target.port);
}

}  // namespace

bool parse_connect_target(const std::string& text, ConnectionTarget& target, std::string& error) {
    if (text.empty()) {
        error = "an empty device";
        return false;
    }
    if (text == "usb") {
        target = ConnectionTarget{Way::Usb, {}, 0, {}};
        return true;
    }
    if (text == "mqtt" || text.rfind("mqtt:", 0) == 0) {
        const std::string number = text.size() > 5 ? text.substr(5) : std::string();
        if (number.empty()) {
            error = "mqtt needs a device number: mqtt:DEVICE_NO";
            return false;
        }
        for (char c : number) {
            if (badTopicChar(c)) {
                error = "a device number has no blanks and none of + # /";
                return false;
            }
        }
        target = ConnectionTarget{Way::Mqtt, {}, 0, number};
        return true;
    }
    std::string host;
    int port = 0;
    if (!parse_host_port(text, host, port, PortRule::Optional)) {
        error = "expected HOST[:PORT] with a port from 1 to 65535, usb or mqtt:DEVICE_NO";
        return false;
    }
    for (char c : host) {
        if (!hostChar(c)) {
            error = "'" + host + "' is no host name or address";
            return false;
        }
    }
    target = ConnectionTarget{Way::Net, host, port, {}};
    return true;
}

void reportFirstFill(Tmain& window, const ConnectionTarget& target) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    // A failed command adds its note to the status bar's; a success leaves it as it is.
    const QString noteBefore = window.noticeText();
    *connection = QObject::connect(
        &window.commands(), &CommandRunner::busyChanged, &window,
        [&window, connection, target, noteBefore](bool busy) {
            if (busy) return;
            QObject::disconnect(*connection);
            // The command's end is reported after this: looked at once that is done. On
            // success the page has filled itself by then; after a failure the window's error
            // box is open, and the reason goes out while it waits for the operator.
            QMetaObject::invokeMethod(
                &window,
                [&window, target, noteBefore] {
                    const auto* page = window.findChild<InfoPage*>();
                    const auto value = [page](const char* name) {
                        const auto* edit = page ? page->findChild<QLineEdit*>(name) : nullptr;
                        return edit ? edit->text().toStdString() : std::string();
                    };
                    if (page && page->valuesCurrent() && window.noticeText() == noteBefore) {
                        std::printf("connected to %s: name \"%s\", hardware %s, software %s\n",
                                    describe(target).c_str(), value("val_name").c_str(),
                                    value("val_hardware").c_str(), value("val_software").c_str());
                        std::fflush(stdout);
                        return;
                    }
                    // The note's tool tip is the note with the links' own words.
                    const QString why = window.noticeToolTip().isEmpty() ? window.noticeText()
                                                                         : window.noticeToolTip();
                    std::fprintf(stderr, "ondra: %s: the Home page was not filled. %s\n",
                                 describe(target).c_str(), why.simplified().toStdString().c_str());
                },
                Qt::QueuedConnection);
        });
}
