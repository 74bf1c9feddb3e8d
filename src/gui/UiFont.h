#pragma once
// The font of the program's windows: "宋体" 12 pixels high where it is
// installed, otherwise an installed font for Simplified Chinese.
#include <QFont>

QFont uiFont();
