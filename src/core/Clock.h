#pragma once
// Today's date, from one replaceable source so tests can fix the day.
#include <QDate>
#include <functional>

// The system date, or the installed source's.
QDate today();
// Installs a source of today's date; an empty function restores the system's.
void setTodaySource(std::function<QDate()> source);
