// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "common/code_page.h"

// Why a reply could not be read: it was no JSON object, a member was missing, or a member
// that should hold an object or a text held something else. `member` names it as a path
// ("4g", "eth0.ip"); empty for a reply that is no object.
struct ReplyError {
    enum class Kind { NotAnObject, Missing, WrongType } kind;
    QString member;
};

// Reads the members of a device reply by name. The reply is 8-bit text in the code page;
// every failure throws ReplyError, so a fill reads as its steps and stops at the first
// member it cannot read.
class ReplyReader {
  public:
    // Throws ReplyError{NotAnObject} when the text is no JSON object.
    ReplyReader(const std::string& reply, const CodePage& codePage);

    // Text of the member at `path` (objects on the way, the last one a value): a string
    // unchanged, a number as its decimal text (an integral value without a fraction), a
    // boolean as "true"/"false", null as empty text.
    QString text(std::initializer_list<QString> path) const;
    // Integer of the member at `path`: a number without a fraction, or a text of decimal
    // digits with an optional sign (common/decimal_int.h), within 32 bits; anything else
    // is WrongType.
    int32_t integer(std::initializer_list<QString> path) const;
    // The elements of the array at `path`, each read on its own; throws WrongType naming
    // the first element that is no object ("ap.2").
    QList<ReplyReader> objects(std::initializer_list<QString> path) const;

  private:
    explicit ReplyReader(QJsonObject root) : root_(std::move(root)) {}
    // The value at `path`, objects on the way; `where` is the path as "a.b".
    QJsonValue member(std::initializer_list<QString> path, QString& where) const;

    QJsonObject root_;
};

// The error report for a reply that could not be read, in language `language` of the
// main window's language file (keys err006-err008, English when missing). `command`
// names the query ("get_system_info").
QString replyErrorText(const ReplyError& error, const QString& command, const QString& language);
