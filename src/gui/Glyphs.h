#pragma once
// The 16 x 16 pictures of the toolbar buttons, drawn on magenta, which
// shows transparent.
#include <QPixmap>

QPixmap optionGlyph(); // a form sheet
QPixmap exitGlyph();   // a door with an arrow
