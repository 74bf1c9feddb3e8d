/*
 * Catches any error that escapes while an event is delivered and sends it to the general error
 * display.
 */
#include "GuardedApplication.h"

#include "ErrorDisplay.h"

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showGeneralError(error);
    } catch (...) {
        showUnknownError();
    }
    // After an error, the event counts as unhandled.
    return false;
}
