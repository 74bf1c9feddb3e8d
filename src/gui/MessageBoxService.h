#pragma once
// The message service of the window program: a modal QMessageBox with the
// given text, caption, OK button and icon.
#include "core/work/MessageService.h"

class MessageBoxService final : public MessageService
{
public:
    void show(const QString &text, const QString &caption, unsigned flags) override;
};
