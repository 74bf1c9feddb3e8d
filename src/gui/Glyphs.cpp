/*
 * Builds the toolbar pictures from XPM text arrays held in the program. Each public function
 * passes its array to onMagenta, which loads it into a QPixmap and masks out every pixel of the
 * background colour, so the returned picture shows transparent there. Each call builds a new
 * pixmap, as nothing is cached between calls.
 */
#include "Glyphs.h"

#include <QBitmap>
#include <QColor>

namespace
{

// A form sheet with a folded corner and filled-in lines.
const char *const formSheet[] = {
    "16 16 4 1",        "  c #FF00FF",      ". c #404040",      "w c #FFFFFF",      "b c #2040C0",
    "  .........     ", "  .wwwwwww..    ", "  .wwwwwww.w.   ", "  .wwwwwww....  ", "  .wbbbbbwwww.  ",
    "  .wwwwwwwwww.  ", "  .wbbbbbbbbw.  ", "  .wwwwwwwwww.  ", "  .wbbbbbbbbw.  ", "  .wwwwwwwwww.  ",
    "  .wbbbbbbbbw.  ", "  .wwwwwwwwww.  ", "  .wbbbbbwwww.  ", "  .wwwwwwwwww.  ", "  ............  ",
    "                ",
};

// A door in its frame with an arrow leading out of it.
const char *const doorArrow[] = {
    "16 16 5 1",        "  c #FF00FF",      ". c #404040",      "n c #B06020",      "y c #FFD700",
    "g c #00A000",      "                ", " ........       ", " .nnnnnn.       ", " .nnnnnn.       ",
    " .nnnnnn.       ", " .nnnnnn.  g    ", " .nnnnnn.  gg   ", " .nnnngggggggg  ", " .nnnnggggggggg ",
    " .nnnngggggggg  ", " .nnnnyn.  gg   ", " .nnnnnn.  g    ", " .nnnnnn.       ", " .nnnnnn.       ",
    " ........       ", "                ",
};

QPixmap onMagenta(const char *const xpm[])
{
    QPixmap picture(xpm);
    // The mask matches only that exact colour, so a pixel that is merely close to magenta stays
    // visible.
    picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255)));
    return picture;
}

} // namespace

QPixmap optionGlyph()
{
    return onMagenta(formSheet);
}

QPixmap exitGlyph()
{
    return onMagenta(doorArrow);
}
