/*
 * Checks that installQtTranslation gives Qt's own texts the user's language. Each data row names a
 * locale and the expected OK-button and Copy-menu texts. The test installs the translation for
 * that row, then reads those texts from a fresh message box and a line edit's standard menu. Both
 * Chinese locales expect Simplified Chinese texts, and German falls back to Qt's English.
 */
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <memory>

#include "QtTranslation.h"

// Qt's own texts follow the user's language: Chinese gets Chinese buttons
// and menus, another language Qt's English.
class TestQtTranslation : public QObject
{
    Q_OBJECT

    static QString okButtonText()
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("提示："), QStringLiteral("导出失败！"),
                        QMessageBox::Ok);
        return box.button(QMessageBox::Ok)->text();
    }

    static QStringList lineEditMenu()
    {
        QLineEdit edit;
        // The standard context menu is a new menu owned by the caller, so the unique_ptr deletes
        // it.
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (const QAction *action : menu->actions())
            if (!action->isSeparator())
                texts << action->text().section(u'\t', 0, 0);
        return texts;
    }

private slots:
    void chineseButtonsAndMenus_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("copy");
        QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << "确定"
                               << "复制(&C)";
        QTest::newRow("zh_TW, also the program's Simplified Chinese")
            << QLocale(QLocale::Chinese, QLocale::Taiwan) << "确定"
            << "复制(&C)";
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "OK"
                               << "&Copy";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "OK"
                               << "&Copy";
    }
    void chineseButtonsAndMenus()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, ok);
        QFETCH(QString, copy);
        const std::unique_ptr<QTranslator> translator(installQtTranslation(locale));
        // A translator is returned only for the Chinese rows; en_US and de_DE expect null.
        QCOMPARE(translator != nullptr, ok != QLatin1String("OK"));
        QCOMPARE(okButtonText(), ok);
        QVERIFY2(lineEditMenu().contains(copy), qPrintable(lineEditMenu().join(u',')));
    }
};

QTEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
