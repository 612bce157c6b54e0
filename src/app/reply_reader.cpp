#include "app/reply_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

#include "common/sfunc.h"

namespace {

QString numberText(const QJsonValue& value) {
    const double d = value.toDouble();
    // Integral values print as whole numbers, also beyond the range of an int.
    if (std::trunc(d) == d && std::fabs(d) < 9.0e15) return QString::number(value.toInteger());
    return QString::number(d, 'g', 15);
}

}  // namespace

ReplyReader::ReplyReader(const std::string& reply, const CodePage& codePage) {
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(codePage.toUtf8(reply)), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw ReplyError{ReplyError::Kind::NotAnObject, QString()};
    root_ = doc.object();
}

QString ReplyReader::text(std::initializer_list<QString> path) const {
    QJsonObject object = root_;
    QStringList walked;
    const QString* last = path.end() - 1;
    for (const QString* name = path.begin(); name != path.end(); ++name) {
        walked << *name;
        const auto it = object.constFind(*name);
        if (it == object.constEnd()) throw ReplyError{ReplyError::Kind::Missing, walked.join(u'.')};
        const QJsonValue value = it.value();
        if (name != last) {
            if (!value.isObject()) throw ReplyError{ReplyError::Kind::WrongType, walked.join(u'.')};
            object = value.toObject();
            continue;
        }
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
                throw ReplyError{ReplyError::Kind::WrongType, walked.join(u'.')};
        }
    }
    throw ReplyError{ReplyError::Kind::Missing, QString()};  // an empty path
}

QList<ReplyReader> ReplyReader::objects(std::initializer_list<QString> path) const {
    QJsonValue value = root_;
    QStringList walked;
    for (const QString& name : path) {
        walked << name;
        const QJsonObject object = value.toObject();
        const auto it = object.constFind(name);
        if (it == object.constEnd()) throw ReplyError{ReplyError::Kind::Missing, walked.join(u'.')};
        value = it.value();
        if (&name != path.end() - 1 && !value.isObject())
            throw ReplyError{ReplyError::Kind::WrongType, walked.join(u'.')};
    }
    if (!value.isArray()) throw ReplyError{ReplyError::Kind::WrongType, walked.join(u'.')};
    QList<ReplyReader> out;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array[i].isObject()) {
            throw ReplyError{ReplyError::Kind::WrongType,
                             walked.join(u'.') + u'.' + QString::number(i)};
        }
        out.append(ReplyReader(array[i].toObject()));
    }
    return out;
}

QString replyErrorText(const ReplyError& error, const QString& command, const QString& language) {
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
            break;
    }
    return text("err008", "The reply to %1 holds no usable value in \"%2\".")
        .arg(command, error.member);
}
