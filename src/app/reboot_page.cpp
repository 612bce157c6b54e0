#include "app/reboot_page.h"

#include "ui_reboot_page.h"

RebootPage::RebootPage(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::RebootPage>()) {
    ui_->setupUi(this);
}

RebootPage::~RebootPage() = default;
