#pragma once
// The connection settings dialog. Only its frame so far: the dialog itself
// comes with the settings work.
#include <QDialog>

class TFormOption : public QDialog
{
    Q_OBJECT
public:
    explicit TFormOption(QWidget *parent = nullptr);
};
