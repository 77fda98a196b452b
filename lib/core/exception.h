#pragma once

#include "core/enum_table.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace inkshade {

// Base of every failure the system reports as an exception: bad input or a failing environment
// (a file that cannot be decoded, a page OCR cannot read, a model that cannot be loaded).
// Programming errors are not derived from it, so a handler that catches `Exception` lets them
// pass. `Cancelled` derives from it too: a catch-all below the application model must rethrow
// `Cancelled` before it handles `Exception`.
//
// Every failure has a kind (the name of its class, "NERException") and a message; its text form,
// as shown in diagnostics, is the kind followed by ": " and the message, or the kind alone when
// the message is empty.
class Exception : public std::exception {
public:
    Exception(QString kind, QString message);
    // A failure of no more specific kind: its kind is "Exception".
    explicit Exception(QString message) : Exception(QStringLiteral("Exception"), std::move(message)) {}

    const QString& kind() const noexcept { return kind_; }
    const QString& message() const noexcept { return message_; }
    // The text form.
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString kind_;
    QString message_;
    QString text_;
    QByteArray utf8_;
};

// A failure for a reason that is a value of an enumeration with a message per value (see
// enum_table.h): its message is the reason's.
template <typename E>
class ReasonException : public Exception {
public:
    ReasonException(QString kind, E reason) : Exception(std::move(kind), inkshade::message(reason)), reason_(reason) {}

    E error() const noexcept { return reason_; }

private:
    E reason_;
};

// A required thing is not in the state an operation needs (for example, no location holds the
// assets a model needs).
class StateError : public Exception {
public:
    explicit StateError(QString message) : Exception(QStringLiteral("StateError"), std::move(message)) {}
};

}  // namespace inkshade
