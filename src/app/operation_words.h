// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

struct ArgProblem;
struct CommandRow;

// The window's words for the operation rows: each text comes from main.ini under the
// row's keys, with the row's English words where the file lacks them.

// The operation's name ("Set the print mode"): the row's wordsKey.
QString operationWords(const CommandRow& row, const QString& language);

// Why a value of `row` will not be sent: the argument's own message where it has one
// (msg001 for an address), else the range it must lie in (op_range).
QString problemWords(const CommandRow& row, const ArgProblem& problem, const QString& language);
