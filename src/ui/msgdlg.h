// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class QWidget;

// Modal message box. Kinds: 0 OK; 1 OK, information; 2 OK/Cancel, question, Cancel the
// default; 3 OK, warning; 4 OK, error; 5 OK/Cancel, error. Returns 1 for OK, 2 for
// Cancel or closing an OK/Cancel box, -1 for an unknown kind (nothing shown). An empty
// `MSGTitle` means the application title.
int MSGDLG(int MSGType, const QString& MSGTitle, const QString& MSG, QWidget* parent = nullptr);

// The program file's name without folder, cut at its first dot, all but the first
// character in lower case ("ondra-sim.bin" -> "Ondra-sim").
QString ApplicationTitle();
