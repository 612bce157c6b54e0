#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class RebootPage;
}

// The reboot page (ts5). Its form is complete; the reboot command is not built yet.
class RebootPage : public QWidget {
    Q_OBJECT
  public:
    explicit RebootPage(QWidget* parent = nullptr);
    ~RebootPage() override;

  private:
    std::unique_ptr<Ui::RebootPage> ui_;
};
