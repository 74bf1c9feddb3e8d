#pragma once
// The error type of the program: an exception carrying a message text.
// Handlers catch std::exception; what() is always UTF-8.
#include <QString>
#include <stdexcept>

class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The user stopped the work. Not an error for the user: handlers that
// catch it show no message, and no later step runs.
class Cancelled : public std::runtime_error
{
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

// The message text of any error, as the user is shown it.
inline QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// A message as the general error display shows it: a "." is appended when
// the last character's code is above that of "."; a message ending in ".",
// "!", "-" and the like, and an empty one, stay as they are. Here in core
// so that the headless exporter prints what the window would show.
inline QString errorDisplayText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
