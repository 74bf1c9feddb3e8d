// The program's main routine: the single-instance guard, then the data
// module, the main window and the event loop. The exit code is always 0.
#include <QApplication>
#include <QLocale>
#include <cstdlib>
#include <memory>

#include "ErrorDisplay.h"
#include "GuardedApplication.h"
#include "MainForm.h"
#include "MessageBoxService.h"
#include "QtTranslation.h"
#include "UiFont.h"
#include "core/database/Connection.h"
#include "core/database/DMForm.h"
#include "core/work/MessageService.h"
#include "platform/SingleInstance.h"

int main(int argc, char *argv[])
{
    const bool alreadyRunning = platform::singleInstanceAlreadyExists("OvTavrel");

    // The program reads no command line: Qt gets the program name only.
    int qtArgc = argc > 0 ? 1 : 0;
    GuardedApplication app(qtArgc, argv);
    QApplication::setFont(uiFont());
    installQtTranslation(QLocale::system());
    installMessageService(std::make_unique<MessageBoxService>());

    if (alreadyRunning) {
        showMessage(QStringLiteral("程序已经运行!"), QStringLiteral("提示"), mb::Ok);
        return 0;
    }

    try {
        TFormDM dataModule; // becomes FormDM; outlives the window
        TFormMain FormMain;
        FormMain.show();
        QApplication::exec();
    } catch (const std::exception &error) {
        showGeneralError(error);
    } catch (...) {
        showUnknownError();
    }
    return 0;
}
