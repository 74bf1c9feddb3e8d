/*
 * Checks the text forms of dates, date-times and Decimal amounts under known regional settings,
 * and the parsing of Decimal from text, double and integer. init installs the test settings before
 * every test, so commaSeparator and displayDateFormat can change them without affecting later
 * tests. cleanupTestCase restores the defaults at the end. Decimal holds whole units of one
 * ten-thousandth, so 12.5 is 125000 units, and its range is that of qint64.
 */
#include <QTest>

#include "core/text/Decimal.h"
#include "core/text/Regional.h"
#include "core/text/ValueText.h"
#include "support/TestSupport.h"

class TestValueText : public QObject
{
    Q_OBJECT
private slots:
    void init() { useTestRegionalSettings(); }
    void cleanupTestCase() { resetRegionalSettings(); }

    void dateTime_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("expected");
        const QDate d(2024, 1, 5);
        // Midnight prints only the date, and milliseconds alone do not count as a time of day. Any
        // other time follows the date with unpadded hours and two-digit minutes and seconds.
        // Milliseconds are dropped, not rounded, so 9:05:07.450 shows as 9:05:07.
        QTest::newRow("midnight") << QDateTime(d, QTime(0, 0)) << "2024-1-5";
        QTest::newRow("midnight with ms") << QDateTime(d, QTime(0, 0, 0, 999)) << "2024-1-5";
        QTest::newRow("afternoon") << QDateTime(d, QTime(14, 30, 5)) << "2024-1-5 14:30:05";
        QTest::newRow("one second") << QDateTime(d, QTime(0, 0, 1)) << "2024-1-5 0:00:01";
        QTest::newRow("one minute") << QDateTime(d, QTime(0, 1)) << "2024-1-5 0:01:00";
        QTest::newRow("ms after a second dropped") << QDateTime(d, QTime(9, 5, 7, 450)) << "2024-1-5 9:05:07";
        QTest::newRow("december") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))
                                  << "2023-12-31 23:59:59";
        // A null date-time gives empty text.
        QTest::newRow("null") << QDateTime() << "";
    }
    void dateTime()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, expected);
        QCOMPARE(dateTimeText(value), expected);
    }

    void date()
    {
        QCOMPARE(dateText(QDate(2024, 11, 25)), QStringLiteral("2024-11-25"));
        QCOMPARE(dateText(QDate()), QString());
    }

    // plain drops trailing zeros. display always has two places, rounding half away from zero, so
    // 50 units give 0.01 and -50 give -0.01, while -40 rounds to 0.00 with no minus sign. No digit
    // grouping is added.
    void decimal_data()
    {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("display");
        QTest::newRow("zero") << qint64(0) << "0"
                              << "0.00";
        QTest::newRow("12.5") << qint64(125000) << "12.5"
                              << "12.50";
        QTest::newRow("100") << qint64(1000000) << "100"
                             << "100.00";
        QTest::newRow("-2.5") << qint64(-25000) << "-2.5"
                              << "-2.50";
        QTest::newRow("1.2345") << qint64(12345) << "1.2345"
                                << "1.23";
        QTest::newRow("0.0005 rounds up") << qint64(5) << "0.0005"
                                          << "0.00";
        QTest::newRow("0.005 rounds away") << qint64(50) << "0.005"
                                           << "0.01";
        QTest::newRow("-0.004 no minus zero") << qint64(-40) << "-0.004"
                                              << "0.00";
        QTest::newRow("-0.005") << qint64(-50) << "-0.005"
                                << "-0.01";
        QTest::newRow("no grouping") << qint64(12345678900000) << "1234567890"
                                     << "1234567890.00";
        // The most negative value prints without overflow in both forms.
        QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << "-922337203685477.5808"
                                   << "-922337203685477.58";
    }
    void decimal()
    {
        QFETCH(qint64, units);
        QFETCH(QString, plain);
        QFETCH(QString, display);
        QCOMPARE(decimalText(Decimal::fromUnits(units)), plain);
        QCOMPARE(decimalDisplayText(Decimal::fromUnits(units)), display);
    }

    // Only the decimal separator changes. A whole number has no separator to show, so 100 stays
    // 100.
    void commaSeparator()
    {
        RegionalSettings s = regionalSettings();
        s.decimalSeparator = QLatin1Char(',');
        setRegionalSettings(s);
        QCOMPARE(decimalText(Decimal::fromUnits(-25000)), QStringLiteral("-2,5"));
        QCOMPARE(decimalText(Decimal::fromUnits(1000000)), QStringLiteral("100"));
        QCOMPARE(decimalDisplayText(Decimal::fromUnits(125000)), QStringLiteral("12,50"));
    }

    // Text is rounded to four places half away from zero, so 1.23455 gives 12346 units. Only the
    // fifth place decides, so 0.000049999 gives 0. Exponents and surrounding blanks are accepted.
    void decimalFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("units");
        QTest::newRow("plain") << "12.5" << true << qint64(125000);
        QTest::newRow("trailing zeros") << "100.00" << true << qint64(1000000);
        QTest::newRow("negative") << "-2.5" << true << qint64(-25000);
        QTest::newRow("five places rounds") << "1.23455" << true << qint64(12346);
        QTest::newRow("negative rounds away") << "-1.23455" << true << qint64(-12346);
        QTest::newRow("many places truncated after rounding digit") << "0.000049999" << true << qint64(0);
        QTest::newRow("exponent") << "1.5e2" << true << qint64(1500000);
        QTest::newRow("blank around") << " 7 " << true << qint64(70000);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("letters") << "12a" << false << qint64(0);
        QTest::newRow("point only") << "." << false << qint64(0);
        // Text out of range gives no value rather than wrapping.
        QTest::newRow("too large") << "1000000000000000" << false << qint64(0);
        // The ends of Currency: the negative one has no positive counterpart.
        QTest::newRow("largest") << "922337203685477.5807" << true << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << "-922337203685477.5808" << true << std::numeric_limits<qint64>::min();
        QTest::newRow("below smallest") << "-922337203685477.5809" << false << qint64(0);
        QTest::newRow("above largest") << "922337203685477.5808" << false << qint64(0);
    }
    void decimalFromText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, units);
        const auto d = Decimal::fromText(text);
        QCOMPARE(d.has_value(), ok);
        if (ok)
            QCOMPARE(d->units(), units);
    }

    void decimalFromDouble()
    {
        QCOMPARE(Decimal::fromDouble(1.2345)->units(), 12345); // 12344.999... in binary
        QCOMPARE(Decimal::fromDouble(-2.5)->units(), -25000);
        // NaN, doubles beyond the range and integers whose units would overflow give no value.
        // Times 10000, the largest qint64 cannot fit.
        QVERIFY(!Decimal::fromDouble(std::nan("")));
        QVERIFY(!Decimal::fromDouble(1e300));
        QVERIFY(!Decimal::fromInteger(std::numeric_limits<qint64>::max()));
    }

    void displayDateFormat_data()
    {
        QTest::addColumn<QString>("shortFormat");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hyphen") << "yyyy-M-d"
                                << "2024-01-05";
        QTest::newRow("slash") << "yyyy/M/d"
                               << "2024/01/05";
        QTest::newRow("dot") << "d.M.yyyy"
                             << "2024.01.05";
    }
    void displayDateFormat()
    {
        QFETCH(QString, shortFormat);
        QFETCH(QString, expected);
        RegionalSettings s = regionalSettings();
        s.shortDateFormat = shortFormat;
        setRegionalSettings(s);
        // YYYY/MM/DD puts the year first and pads month and day to two digits. Only the separator
        // is taken from the regional short date format, so d.M.yyyy gives 2024.01.05.
        QCOMPARE(formattedDateText(QDate(2024, 1, 5), QStringLiteral("YYYY/MM/DD")), expected);
    }
};

QTEST_GUILESS_MAIN(TestValueText)
#include "tst_valuetext.moc"
