// SPDX-License-Identifier: Apache-2.0
#include "dialogs/conn_type.h"

#include "ui/language_set.h"
#include "ui_conn_type.h"

Tconn_type::Tconn_type(ConnectionContext& ctx, QWidget* parent)
    : ConnectionDialog(ctx, parent, /*closeButton=*/false), ui_(std::make_unique<Ui::conn_type>()) {
    ui_->setupUi(this);
    finishForm(Qt::white);
    QPalette silver = ui_->pnl1->palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    ui_->pnl1->setPalette(silver);

    Language_Set(this, ctx_.language());
    ui_->rb_mqtt->setVisible(false);
    ui_->rb_mqtt->setEnabled(ctx_.remote());
    connect(ui_->btn1, &QPushButton::clicked, this, &Tconn_type::btn1Click);
}

Tconn_type::~Tconn_type() = default;

void Tconn_type::btn1Click() {
    if (ui_->rb_usb->isChecked())
        ctx_.setCtype(Way::Usb);
    else if (ui_->rb_network->isChecked())
        ctx_.setCtype(Way::Net);
    else
        ctx_.setCtype(Way::Mqtt);
    accept();
}
