// SPDX-License-Identifier: Apache-2.0
#include "app/operation_words.h"

#include "common/sfunc.h"
#include "fleet/command_catalogue.h"

QString operationWords(const CommandRow& row, const QString& language) {
    return Language_Value(QStringLiteral("main"), language, QString::fromLatin1(row.wordsKey),
                          QString::fromUtf8(row.words));
}

QString problemWords(const CommandRow& row, const ArgProblem& problem, const QString& language) {
    if (problem.index < row.args.size()) {
        const ArgDef& def = row.args[problem.index];
        if (!problem.textKey.empty())
            return Language_Value(QStringLiteral("main"), language,
                                  QString::fromStdString(problem.textKey),
                                  QString::fromUtf8(def.problemText ? def.problemText : ""));
        if (def.ranged())
            return Language_Value(QStringLiteral("main"), language, QStringLiteral("op_range"),
                                  QStringLiteral("%1 must be a whole number from %2 to %3"))
                .arg(QString::fromLatin1(def.field))
                .arg(def.min)
                .arg(def.max);
    }
    return QString::fromStdString(problem.message);
}
