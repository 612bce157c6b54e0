// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QIcon>

// The program's icon: the drawing data/icons/ondra.svg that the menu entry shows too,
// built into the program. Drawn by Qt's SVG plugins (Debian libqt6svg6); without them the
// icon is null and the window shows the platform's default. Needs a QGuiApplication.
QIcon appIcon();
