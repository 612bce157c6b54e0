#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class UpdatePage;
}

// The firmware update page (ts4). Its form is complete; the update itself is not
// built yet.
class UpdatePage : public QWidget {
    Q_OBJECT
  public:
    explicit UpdatePage(QWidget* parent = nullptr);
    ~UpdatePage() override;

  private:
    std::unique_ptr<Ui::UpdatePage> ui_;
};
