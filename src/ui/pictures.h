// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QPixmap>

// The program's own pictures, painted in code so that no image file has to travel with
// the program. Needs a QGuiApplication.

// Logo of the top bar, 150 x 40, drawn on black.
QPixmap logoPixmap();
// Picture of the USB wait dialog, 330 x 186: a computer joined to a print server by a
// cable. Its top right stays plain for the dialog's label.
QPixmap waitUsbPixmap();
// Picture of the network wait dialog, 400 x 100: a computer and print servers on a network.
QPixmap waitNetPixmap();
// Picture of the MQTT wait dialog, 400 x 80: a computer, a broker cloud and a print server.
QPixmap waitMqttPixmap();
