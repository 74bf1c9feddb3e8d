#pragma once
// The named reporting periods of the period box: each sets the start and
// end date from today. Picking one only sets the dates.
// Here with the other date texts: a period is dates, nothing of the window.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

struct PeriodDates {
    QDate start;
    QDate end;
    // The end picker is set before the start picker ("上月" takes its start
    // from the stored end).
    bool endFirst = false;
    friend bool operator==(const PeriodDates &, const PeriodDates &) = default;
};

// The period box's items in display order; the first is the prompt.
QStringList periodItems();

// The dates of the preset named by the item text, for the given today;
// nullopt for the prompt or any other text (the dates stay unchanged).
std::optional<PeriodDates> presetPeriod(const QString &item, const QDate &today);
