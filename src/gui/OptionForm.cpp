#include "OptionForm.h"

TFormOption::TFormOption(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormOption"));
}
