#include "app/system_page.h"

#include "ui_system_page.h"

SystemPage::SystemPage(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::SystemPage>()) {
    ui_->setupUi(this);
}

SystemPage::~SystemPage() = default;

void SystemPage::setRemoteVisible(bool visible) {
    ui_->btn_remote->setVisible(visible);
}
