#pragma once
// The plain text of field values, as the grids' data and the export use it,
// following the user's regional settings (core/text/Regional.h).
#include <QDate>
#include <QDateTime>
#include <QString>

#include "core/text/Decimal.h"

// A date as the short date text; an invalid date gives an empty text.
QString dateText(const QDate &date);

// A date-time as the short date, followed by a blank and the long time only
// when hour, minute or second is not zero (milliseconds do not count). An
// invalid date-time gives an empty text.
QString dateTimeText(const QDate &date, const QTime &time);
QString dateTimeText(const QDateTime &dateTime);

// A decimal in its shortest plain form with the user's decimal separator.
QString decimalText(const Decimal &value);

// A decimal with exactly two places and the user's decimal separator (the
// grid's "0.00").
QString decimalDisplayText(const Decimal &value);

// A date by a display format of the tokens YYYY, YY, MM, M, DD, D and "/" for
// the user's date separator ("YYYY/MM/DD"); other characters stand as they
// are. An invalid date gives an empty text.
QString formattedDateText(const QDate &date, const QString &displayFormat);
