#include "MessageBoxService.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QStyle>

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

int captionRoom(const QString &caption)
{
    // Window managers draw captions in a bold title font, often larger
    // than the dialog's own.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    if (font.pixelSize() > 0)
        font.setPixelSize(qMax(font.pixelSize(), 14));
    else
        font.setPointSizeF(qMax(font.pointSizeF(), 10.5));
    const int text = QFontMetrics(font).horizontalAdvance(caption);
    // The window's icon and up to three buttons (minimise, maximise, close:
    // some window managers give dialogs all three), each about as wide as
    // the title bar is high, and the margins around them.
    const int button = qMax(QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight), 24);
    return text + 4 * button + 3 * 8;
}

void fitCaption(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    // A row of its own below the buttons: QMessageBox takes the least width
    // of its layout as its own.
    grid->addItem(
        new QSpacerItem(captionRoom(box.windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
        grid->rowCount(), 0, 1, grid->columnCount());
}

void MessageBoxService::show(const QString &text, const QString &caption, unsigned flags)
{
    QMessageBox box(iconOf(flags), caption, text, QMessageBox::Ok, QApplication::activeWindow());
    fitCaption(box);
    box.exec();
}
