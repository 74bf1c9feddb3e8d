/*
 * Today's date comes from one function-local source: today() calls the installed function when one
 * is set, otherwise it reads the system date.
 */
#include "core/Clock.h"

namespace {
std::function<QDate()> &source()
{
    static std::function<QDate()> s;
    return s;
}
} // namespace

QDate today()
{
    return source() ? source()() : QDate::currentDate();
}

void setTodaySource(std::function<QDate()> s)
{
    source() = std::move(s);
}
