// SPDX-License-Identifier: Apache-2.0
#pragma once

class QWidget;

// Enables or disables every button of a page: the controls that start commands, which
// stay off while a command runs. Enabling switches on only the buttons that disabling
// switched off, so a button the page keeps off (a row the device lacks) stays off.
void setPageButtonsEnabled(QWidget* page, bool enabled);
