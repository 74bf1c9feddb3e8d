#pragma once
// The look of the main window's toolbar controls: the date pickers, which
// show the long date in a 109-pixel box with a calendar drop-down, and the
// period box.
#include <QString>

class QComboBox;
class QDateEdit;

// The display format of a date picker for a long date format: without the
// weekday ("ddd", "dddd") and the blanks and commas that set it apart, and
// with short month names ("MMM" for "MMMM"). A picker of the toolbar's
// width holds about fifteen characters: "2026年12月28日" fits, the same
// with "星期一" after it does not, nor does "30 September 2026". Quoted text
// is kept as it is. A format that would be left empty comes back unchanged.
QString pickerDateFormat(const QString &longDateFormat);

// Shows the regional long date in the picker's display format and gives
// the picker a narrow drop-down button and a one-pixel side frame, so the
// whole date is visible at the picker's fixed size.
void fitDatePicker(QDateEdit *picker);

// Rows of the combo box's drop-down list `height` pixels high, or as high as
// one line of the box's font where that is more, so no text is cut.
void setItemHeight(QComboBox *box, int height);
