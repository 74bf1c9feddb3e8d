// The program's main routine.
#include <QApplication>

#include "MainForm.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TFormMain form;
    form.show();
    app.exec();
    return 0;
}
