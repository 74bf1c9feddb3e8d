#pragma once
// The general error display: every error that a handler does not catch
// itself ends here and is shown in a message box with the application
// title as caption, the error icon and an OK button. No error may go on
// into Qt's event loop.
#include <QObject>
#include <QString>
#include <exception>
#include <utility>

#include "core/work/AppError.h"

// The application title, caption of the general error display.
inline QString applicationTitle()
{
    return QStringLiteral("Meridane");
}

// The message as shown: errorDisplayText() of core/work/AppError.h.

void showGeneralError(const QString &message);
void showGeneralError(const std::exception &error);
// For an error that is no std::exception.
void showUnknownError();

// Runs a handler; any error it raises goes to the general error display.
template <typename Handler> void runHandler(Handler &&handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception &error) {
        showGeneralError(error);
    } catch (...) {
        showUnknownError();
    }
}

// Connects a signal to a handler that takes no arguments, through
// runHandler:  connectHandler(btSUM, &QPushButton::clicked, this, [this] { btSUMClick(); });
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connectHandler(const Sender *sender, Signal signal, const QObject *receiver,
                                       Handler handler)
{
    return QObject::connect(sender, signal, receiver,
                            [handler = std::move(handler)]() { runHandler(handler); });
}
