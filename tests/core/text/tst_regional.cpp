/*
 * Checks that time formats lose the time-zone token t, and that RegionalSettings built from a
 * locale carries formats and separators. It also checks that installed settings drive date text
 * for the whole program. setRegionalSettings changes shared state, so installedSettingsAreUsed
 * ends with resetRegionalSettings to restore it.
 */
#include <QTest>

#include "core/text/Regional.h"

class TestRegional : public QObject
{
    Q_OBJECT
private slots:
    void timeZoneTokenIsDropped_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh") << "HH:mm:ss t"
                            << "HH:mm:ss";
        QTest::newRow("en") << "h:mm:ss AP t"
                            << "h:mm:ss AP";
        QTest::newRow("front") << "t HH:mm:ss"
                               << "HH:mm:ss";
        // A t inside single quotes is literal text, not the zone token, so it stays.
        QTest::newRow("quoted t kept") << "H'this'mm"
                                       << "H'this'mm";
        QTest::newRow("none") << "H:mm:ss"
                              << "H:mm:ss";
    }
    void timeZoneTokenIsDropped()
    {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(withoutTimeZone(format), expected);
    }

    void localeGivesFormatsWithoutZone()
    {
        const auto s = RegionalSettings::fromLocale(QLocale(QLocale::Chinese, QLocale::China));
        QVERIFY(!s.shortDateFormat.isEmpty());
        QVERIFY(!s.longTimeFormat.contains(QLatin1Char('t')));
        QCOMPARE(s.decimalSeparator, QLatin1Char('.'));
        QCOMPARE(s.timeSeparator(), QLatin1Char(':'));
    }

    void installedSettingsAreUsed()
    {
        RegionalSettings s;
        s.shortDateFormat = QStringLiteral("yyyy/M/d");
        s.longTimeFormat = QStringLiteral("H:mm:ss");
        setRegionalSettings(s);
        QCOMPARE(shortDateText(QDate(2024, 1, 5)), QStringLiteral("2024/1/5"));
        // The date separator comes from the installed short date format, here the slash.
        QCOMPARE(regionalSettings().dateSeparator(), QLatin1Char('/'));
        resetRegionalSettings();
    }
};

QTEST_GUILESS_MAIN(TestRegional)
#include "tst_regional.moc"
