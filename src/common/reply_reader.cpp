// SPDX-License-Identifier: Apache-2.0
#include "common/reply_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

#include "common/decimal_int.h"
#include "common/json_number.h"
#include "common/sfunc.h"
#include "common/strict_json.h"

namespace {

QString numberText(const QJsonValue& value) {
    return QString::fromStdString(json_number_text(value.toDouble()));
}

}  // namespace

// The reply is turned from the code page into UTF-8 before the strict parse. A failure carries an
// empty member name.
ReplyReader::ReplyReader(const std::string& reply, const CodePage& codePage) {
    if (!parse_json_object(codePage.toUtf8(reply), root_))
        throw ReplyError{ReplyError::Kind::NotAnObject, QString()};
}

// `where` grows before each look-up, so an error names the path up to the failing name. If
// {"eth0","ip"} lacks ip, the error is Missing with "eth0.ip". If eth0 is a string, it is
// WrongType with "eth0".
QJsonValue ReplyReader::member(std::initializer_list<QString> path, QString& where) const {
    QJsonObject object = root_;
    QStringList walked;
    const QString* last = path.end() - 1;
    for (const QString* name = path.begin(); name != path.end(); ++name) {
        walked << *name;
        where = walked.join(u'.');
        const auto it = object.constFind(*name);
        if (it == object.constEnd()) throw ReplyError{ReplyError::Kind::Missing, where};
        const QJsonValue value = it.value();
        if (name == last) return value;
        if (!value.isObject()) throw ReplyError{ReplyError::Kind::WrongType, where};
        object = value.toObject();
    }
    // Only an empty path gets here, because the loop body never runs. It throws Missing with an
    // empty name and leaves `where` untouched.
    throw ReplyError{ReplyError::Kind::Missing, QString()};  // an empty path
}

QString ReplyReader::text(std::initializer_list<QString> path) const {
    QString where;
    const QJsonValue value = member(path, where);
    // Arrays and objects fall to the default case and throw WrongType.
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            return numberText(value);
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Null:
            return QString();
        default:
            throw ReplyError{ReplyError::Kind::WrongType, where};
    }
}

int32_t ReplyReader::integer(std::initializer_list<QString> path) const {
    QString where;
    const QJsonValue value = member(path, where);
    int32_t n = 0;
    // The text form is tried first. A string that is not a decimal integer skips the number branch
    // and ends in WrongType.
    if (value.isString() && parseDecimalInt32(value.toString(), n)) return n;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // trunc rejects fractions, and NaN fails the equality. The range test runs in double, so
        // 2147483648.0 is refused before the cast.
        if (std::trunc(d) == d && d >= INT32_MIN && d <= INT32_MAX) return static_cast<int32_t>(d);
    }
    throw ReplyError{ReplyError::Kind::WrongType, where};
}

QList<ReplyReader> ReplyReader::objects(std::initializer_list<QString> path) const {
    QString where;
    const QJsonValue value = member(path, where);
    if (!value.isArray()) throw ReplyError{ReplyError::Kind::WrongType, where};
    QList<ReplyReader> out;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The error names the element by its index, so the third element of "ap" is "ap.2".
        if (!array[i].isObject())
            throw ReplyError{ReplyError::Kind::WrongType, where + u'.' + QString::number(i)};
        // Each element gets its own reader, so the paths given to it start at that element.
        out.append(ReplyReader(array[i].toObject()));
    }
    return out;
}

QString replyErrorText(const ReplyError& error, const QString& command, const QString& language) {
    // Each message comes from the "main" language file under the given key. The English text is
    // passed as the fallback.
    const auto text = [&](const char* key, const char* fallback) {
        return Language_Value(QStringLiteral("main"), language, QLatin1String(key),
                              QLatin1String(fallback));
    };
    switch (error.kind) {
        case ReplyError::Kind::NotAnObject:
            return text("err006", "The reply to %1 is not a JSON object.").arg(command);
        case ReplyError::Kind::Missing:
            return text("err007", "The reply to %1 lacks the member \"%2\".")
                .arg(command, error.member);
        case ReplyError::Kind::WrongType:
            // WrongType leaves the switch and gets err008 below, so every kind returns a message.
            break;
    }
    return text("err008", "The reply to %1 holds no usable value in \"%2\".")
        .arg(command, error.member);
}
