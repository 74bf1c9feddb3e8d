#pragma once
// The error type of the program: an exception carrying a message text.
// Handlers catch std::exception; what() is always UTF-8.
#include <QString>
#include <stdexcept>

class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The message text of any error, as the user is shown it.
inline QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}
