#include "MainForm.h"

TFormMain::TFormMain(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Meridane Ver9.0819"));
    resize(804, 548);
}
