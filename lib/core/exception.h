#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace inkshade {

// Base of every failure the system reports as an exception: bad input or a failing environment
// (a file that cannot be decoded, a page OCR cannot read, a model that cannot be loaded).
// Programming errors are not derived from it, so a handler that catches `Exception` lets them
// pass. `Cancelled` derives from it too: a catch-all below the application model must rethrow
// `Cancelled` before it handles `Exception`.
class Exception : public std::exception {
public:
    explicit Exception(QString text) : text_(std::move(text)), utf8_(text_.toUtf8()) {}

    // The text form, as shown in diagnostics.
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString text_;
    QByteArray utf8_;
};

// A required thing is not in the state an operation needs (for example, no location holds the
// assets a model needs). Its text form is "StateError: " followed by the message.
class StateError : public Exception {
public:
    explicit StateError(const QString& message)
        : Exception(QStringLiteral("StateError: ") + message), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

}  // namespace inkshade
