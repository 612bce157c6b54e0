#pragma once

class QWidget;

// Enables or disables every button of a page: the controls that start commands, which
// stay off while a command runs.
void setPageButtonsEnabled(QWidget* page, bool enabled);
