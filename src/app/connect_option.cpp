// SPDX-License-Identifier: Apache-2.0
#include "app/connect_option.h"

#include <QLineEdit>
#include <cstdio>
#include <memory>

#include "app/info_page.h"
#include "app/tmain.h"
#include "fleet/target_list.h"

bool parse_connect_target(const std::string& text, ConnectionTarget& target, std::string& error) {
    return parse_target(text, kConnectTargets, target, error);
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
                                    target_string(target).c_str(), value("val_name").c_str(),
                                    value("val_hardware").c_str(), value("val_software").c_str());
                        std::fflush(stdout);
                        return;
                    }
                    // The note's tool tip is the note with the links' own words.
                    const QString why = window.noticeToolTip().isEmpty() ? window.noticeText()
                                                                         : window.noticeToolTip();
                    std::fprintf(stderr, "ondra: %s: the Home page was not filled. %s\n",
                                 target_string(target).c_str(),
                                 why.simplified().toStdString().c_str());
                },
                Qt::QueuedConnection);
        });
}
