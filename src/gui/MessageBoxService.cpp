#include "MessageBoxService.h"

#include <QApplication>
#include <QMessageBox>

namespace
{

QMessageBox::Icon iconOf(unsigned flags)
{
    switch (flags & 0xF0) {
    case mb::IconError:
        return QMessageBox::Critical;
    case mb::IconWarning:
        return QMessageBox::Warning;
    case mb::IconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

void MessageBoxService::show(const QString &text, const QString &caption, unsigned flags)
{
    QMessageBox box(iconOf(flags), caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
