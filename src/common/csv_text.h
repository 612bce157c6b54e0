// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// CSV as RFC 4180 has it: fields separated by commas, records ended by CRLF; in UTF-8.

// `text` as one field: in double quotes, each quote doubled, when it holds a comma, a
// quote, CR or LF; as it is otherwise.
QString csv_field(const QString& text);

// As csv_field(), for a file a spreadsheet will open: there a cell that begins with =, +,
// -, @, a tab or CR is taken for a formula, so such a cell gets a leading apostrophe.
QString csv_cell(const QString& text);

// One record of csv_cell()s, ended by CRLF, in UTF-8.
QByteArray csv_record(const QStringList& cells);
