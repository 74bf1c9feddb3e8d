#pragma once
// The message service of the window program: a modal QMessageBox with the
// given text, caption, OK button and icon.
#include "core/work/MessageService.h"

class QMessageBox;
class QString;

class MessageBoxService final : public MessageService
{
public:
    void show(const QString &text, const QString &caption, unsigned flags) override;
};

// The width a box needs for its caption to show whole in the title bar,
// beside the window's icon and the title bar's buttons. Qt sizes a box by
// its text alone: "导出成功！" made a box too narrow for "提示：".
int captionRoom(const QString &caption);

// Makes the box at least captionRoom() wide.
void fitCaption(QMessageBox &box);
