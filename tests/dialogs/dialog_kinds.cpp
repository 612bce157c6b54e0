// SPDX-License-Identifier: Apache-2.0
#include "dialog_kinds.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QTest>
#include <cstdio>

#include "dialogs/conn_type.h"
#include "dialogs/wait_mqtt.h"
#include "dialogs/wait_net.h"
#include "dialogs/wait_usb.h"
#include "fake_context.h"

// The static vector is built on the first call and shared afterwards; its order sets the order in
// which printDialogTexts and saveScreens go over the dialogs.
const std::vector<DialogKind>& dialogKinds() {
    static const std::vector<DialogKind> kinds = {
        {QStringLiteral("conn_type"),
         {"btn1", "rb_usb", "rb_network", "pnl1", "rb_mqtt"},
         QSize(361, 168),
         [](ConnectionContext& c) { return std::make_unique<Tconn_type>(c); }},
        {QStringLiteral("wait_usb"),
         {"lbl1"},
         QSize(352, 182),
         [](ConnectionContext& c) { return std::make_unique<Twait_usb>(c); }},
        {QStringLiteral("wait_net"),
         {"lbl1", "lbl2", "btn1", "cbb_device_ip"},
         QSize(403, 196),
         [](ConnectionContext& c) { return std::make_unique<Twait_net>(c); }},
        {QStringLiteral("wait_mqtt"),
         {"lbl1", "btn1"},
         QSize(400, 165),
         [](ConnectionContext& c) { return std::make_unique<Twait_mqtt>(c); }},
    };
    return kinds;
}

// findChild searches all descendants by object name, and the combo box is tried before label and
// button; a missing name leaves w null, every cast then fails, and the text names the missing
// control instead of crashing.
QString controlText(const QWidget& dialog, const QString& name) {
    QWidget* w = dialog.findChild<QWidget*>(name);
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        // An editable box that lists nothing shows its prompt.
        if (box->count() == 0 && box->lineEdit()) return box->lineEdit()->placeholderText();
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        return items.join(u'#');
    }
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    return QStringLiteral("<no control %1>").arg(name);
}

// One line per text: window, key ("TITLE" for the title) and text, separated by tabs.
int printDialogTexts(const QString& language) {
    // Each dialog gets a fresh context, so nothing carries over between them; ctx is declared
    // before dlg, so the dialog is destroyed before the context it refers to.
    for (const DialogKind& kind : dialogKinds()) {
        FakeContext ctx;
        ctx.lang = language;
        const std::unique_ptr<QDialog> dlg = kind.make(ctx);
        const auto line = [&](const QString& key, const QString& text) {
            std::printf("%s\n", (kind.window + u'\t' + key + u'\t' + text).toUtf8().constData());
        };
        line(QStringLiteral("TITLE"), dlg->windowTitle());
        for (const QString& key : kind.keys) line(key, controlText(*dlg, key));
    }
    // Flushing ensures every line has been written before the function returns.
    std::fflush(stdout);
    return 0;
}

// Each dialog as it opens, as <window>_<language>.png.
int saveScreens(const QString& folder) {
    // mkpath also creates missing parent folders; its result is not checked, so an unusable folder
    // shows up as a failed save.
    QDir().mkpath(folder);
    for (const char* language : {"ENG", "CHS"}) {
        for (const DialogKind& kind : dialogKinds()) {
            FakeContext ctx;
            ctx.lang = QString::fromLatin1(language);
            ctx.ownTable.AddDevice("{\"name\":\"PS\"}", "127.0.0.2");
            const std::unique_ptr<QDialog> dlg = kind.make(ctx);
            dlg->show();
            // Letting the event loop run for 300 ms gives the dialog time to lay out and paint
            // before it is grabbed.
            QTest::qWait(300);
            // wait_net fills lbl1 after it opens, so its shot waits up to 5 s for that text; the
            // wait's result is ignored, and on timeout the screen is saved as it stands.
            if (kind.window == QStringLiteral("wait_net")) {
                auto* lbl1 = dlg->findChild<QLabel*>(QStringLiteral("lbl1"));
                (void)QTest::qWaitFor([&] { return !lbl1->text().isEmpty(); }, 5000);
            }
            // For example folder/wait_net_CHS.png: window name, then language.
            const QString file = QStringLiteral("%1/%2_%3.png").arg(folder, kind.window, language);
            // The first image that cannot be written ends the run with 1, and the remaining
            // dialogs are skipped.
            if (!dlg->grab().save(file)) return 1;
            std::printf("%s\n", file.toUtf8().constData());
            dlg->close();
        }
    }
    return 0;
}
