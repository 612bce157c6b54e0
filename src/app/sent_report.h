// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <string>

#include "protocol/command_outcome.h"

class CodePage;
class QWidget;

// The notice after a setting command: msg023 ("sent"), and when the device refused the
// setting (`result` 0) what it said, in the same text.
QString sentText(const CommandOutcome& outcome, const CodePage& codePage, const QString& language);

// Shows sentText in an information box, unless the command never went out (a link that
// failed or a command not sent: the main window has reported that).
void reportSent(const CommandOutcome& outcome, const CodePage& codePage, const QString& language,
                QWidget* parent);
