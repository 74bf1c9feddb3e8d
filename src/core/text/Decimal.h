#pragma once
// A fixed-point decimal with four decimal places, held as a count of
// 1/10000 in 64 bits: the value of a quantity field.
#include <QChar>
#include <QString>
#include <QStringView>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

class Decimal
{
public:
    static constexpr std::int64_t Scale = 10000;
    static constexpr int Places = 4;

    constexpr Decimal() = default;

    static constexpr Decimal fromUnits(std::int64_t units) { return Decimal(units); }

    // Whole numbers; nullopt when the value does not fit.
    static std::optional<Decimal> fromInteger(std::int64_t value)
    {
        constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / Scale;
        if (value > limit || value < -limit)
            return std::nullopt;
        return Decimal(value * Scale);
    }

    // Rounded to four places, halves away from zero; nullopt for NaN,
    // infinities and values out of range.
    static std::optional<Decimal> fromDouble(double value)
    {
        if (!std::isfinite(value))
            return std::nullopt;
        const double scaled = value * double(Scale);
        // 2^63 is exactly representable; everything below it fits.
        if (!(std::fabs(scaled) < 9223372036854775808.0))
            return std::nullopt;
        const long long units = std::llround(scaled);
        return Decimal(units);
    }

    // Text as a database delivers it: optional sign, digits, optional
    // decimal point and digits, optional exponent. More than four places
    // are rounded, halves away from zero. nullopt for anything else.
    static std::optional<Decimal> fromText(QStringView text, QChar point = QLatin1Char('.'))
    {
        text = text.trimmed();
        qsizetype i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
            negative = text[i] == QLatin1Char('-');
            ++i;
        }
        unsigned __int128 units = 0;
        int places = -1; // -1: before the point
        bool digits = false;
        bool roundUp = false;
        constexpr unsigned __int128 max = std::numeric_limits<std::int64_t>::max();
        for (; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == point && places < 0) {
                places = 0;
                continue;
            }
            if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
                // Rare exponent form: go through double.
                if (!digits)
                    return std::nullopt;
                QString copy = text.toString();
                if (point != QLatin1Char('.'))
                    copy.replace(point, QLatin1Char('.'));
                bool ok = false;
                const double d = copy.toDouble(&ok);
                return ok ? fromDouble(d) : std::nullopt;
            }
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            digits = true;
            const unsigned d = c.unicode() - u'0';
            if (places >= Places) {
                if (places == Places)
                    roundUp = d >= 5;
                ++places;
                continue;
            }
            units = units * 10 + d;
            if (units > max * Scale)
                return std::nullopt;
            if (places >= 0)
                ++places;
        }
        if (!digits)
            return std::nullopt;
        for (int p = places < 0 ? 0 : places; p < Places; ++p)
            units *= 10;
        if (roundUp)
            ++units;
        // Two's complement: the negative end is one unit further out
        // (Currency's -922337203685477.5808).
        if (units > max + (negative ? 1 : 0))
            return std::nullopt;
        return Decimal(negative ? static_cast<std::int64_t>(0 - units) : static_cast<std::int64_t>(units));
    }

    constexpr std::int64_t units() const { return units_; }
    double toDouble() const { return double(units_) / double(Scale); }

    // Shortest plain form: "0", "12.5", "100", "-2.5", "1.2345"; no
    // grouping, no trailing zeros.
    QString toPlainText(QChar decimalSeparator = QLatin1Char('.')) const
    {
        const std::uint64_t abs = magnitude();
        QString out = QString::number(abs / Scale);
        std::uint64_t frac = abs % Scale;
        if (frac != 0) {
            int places = Places;
            while (frac % 10 == 0) {
                frac /= 10;
                --places;
            }
            out += decimalSeparator;
            out += QString::number(frac).rightJustified(places, QLatin1Char('0'));
        }
        if (units_ < 0)
            out.prepend(QLatin1Char('-'));
        return out;
    }

    // Exactly two places, rounded halves away from zero (the "0.00" display
    // format). A value that rounds to zero has no minus sign.
    QString toFixed2(QChar decimalSeparator = QLatin1Char('.')) const
    {
        const std::uint64_t hundredths = (magnitude() + 50) / 100;
        QString out = QString::number(hundredths / 100) + decimalSeparator +
                      QString::number(hundredths % 100).rightJustified(2, QLatin1Char('0'));
        if (units_ < 0 && hundredths != 0)
            out.prepend(QLatin1Char('-'));
        return out;
    }

    friend constexpr bool operator==(Decimal a, Decimal b) { return a.units_ == b.units_; }
    friend constexpr auto operator<=>(Decimal a, Decimal b) { return a.units_ <=> b.units_; }

private:
    constexpr explicit Decimal(std::int64_t units) : units_(units) {}
    std::uint64_t magnitude() const
    {
        return units_ < 0 ? std::uint64_t(0) - std::uint64_t(units_) : std::uint64_t(units_);
    }

    std::int64_t units_ = 0;
};
