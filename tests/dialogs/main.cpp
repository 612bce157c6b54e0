// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "dialog_kinds.h"

// The dialog tests run offscreen with the product's language files from the source tree:
// ONDRA_HOME is where the program looks for language/ (see GetApplicationPath). A caller
// may point both elsewhere.
//
// Besides the tests, two modes for child runs and for looking at the dialogs:
//   test_dialogs --print-dialog-texts LANG   texts of every dialog, tab separated
//   test_dialogs --save-screens FOLDER       each dialog in ENG and CHS as a PNG
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("ONDRA_HOME")) qputenv("ONDRA_HOME", ONDRA_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--print-dialog-texts") == 0)
        return printDialogTexts(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--save-screens") == 0)
        return saveScreens(QString::fromLocal8Bit(argv[2]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
