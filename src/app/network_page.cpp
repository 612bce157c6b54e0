#include "app/network_page.h"

#include "ui_network_page.h"

NetworkPage::NetworkPage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::NetworkPage>()) {
    ui_->setupUi(this);
}

NetworkPage::~NetworkPage() = default;
