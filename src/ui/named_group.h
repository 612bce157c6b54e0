// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QGroupBox>

// A group of a form's controls that draws nothing of its own (the form shows the group's
// heading as a label of its own). Its title, set from the language file like any group
// box's, names the group for screen readers, so that fields of the same caption in two
// groups (an address of the cable port and one of Wi-Fi) can be told apart.
class NamedGroup : public QGroupBox {
  public:
    explicit NamedGroup(QWidget* parent = nullptr) : QGroupBox(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {}
};
