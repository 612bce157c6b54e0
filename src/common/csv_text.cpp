// SPDX-License-Identifier: Apache-2.0
#include "common/csv_text.h"

QString csv_field(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString csv_cell(const QString& text) {
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front())) return csv_field(u'\'' + text);
    return csv_field(text);
}

QByteArray csv_record(const QStringList& cells) {
    QStringList fields;
    fields.reserve(cells.size());
    for (const QString& c : cells) fields.append(csv_cell(c));
    return fields.join(u',').toUtf8() + "\r\n";
}
