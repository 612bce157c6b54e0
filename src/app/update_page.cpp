#include "app/update_page.h"

#include "ui_update_page.h"

UpdatePage::UpdatePage(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::UpdatePage>()) {
    ui_->setupUi(this);
}

UpdatePage::~UpdatePage() = default;
