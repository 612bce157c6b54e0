// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <QSize>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class ConnectionContext;

// The four connection dialogs, for tests that go over each of them.
struct DialogKind {
    QString window;    // window name = language file name
    QStringList keys;  // controls whose texts come from the language file
    QSize clientSize;  // as designed
    std::function<std::unique_ptr<QDialog>(ConnectionContext&)> make;
};

const std::vector<DialogKind>& dialogKinds();

// Text a localised control shows: caption, a combo box's items joined by '#', or the
// prompt of an editable box that lists nothing.
QString controlText(const QWidget& dialog, const QString& name);

// Child-process modes of the test program (see main.cpp).
int printDialogTexts(const QString& language);
int saveScreens(const QString& folder);
