#include "ErrorDisplay.h"

#include <cstdio>

#include "core/work/AppError.h"
#include "core/work/MessageService.h"

void showGeneralError(const QString &message)
{
    try {
        showMessage(errorDisplayText(message), applicationTitle(), mb::Ok | mb::IconError);
    } catch (const std::exception &error) {
        // Showing failed too (out of memory, most likely): stderr is all that is left.
        std::fprintf(stderr, "%s\n%s\n", message.toUtf8().constData(), error.what());
    }
}

void showGeneralError(const std::exception &error)
{
    showGeneralError(errorText(error));
}

void showUnknownError()
{
    showGeneralError(QStringLiteral("未知错误"));
}
