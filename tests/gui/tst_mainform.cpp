#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "MainForm.h"
#include "OptionForm.h"
#include "core/DMForm.h"
#include "core/ProgramFolder.h"
#include "core/Settings.h"
#include "support/SqliteFixture.h"
#include "support/TestSupport.h"

namespace
{

const QDate Today(2024, 5, 17);

// Counts the Enter keys that reach a control or any of its parts.
class EnterSpy final : public QObject
{
public:
    explicit EnterSpy(QWidget *control)
    {
        control->installEventFilter(this);
        for (QWidget *part : control->findChildren<QWidget *>())
            part->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                ++count;
        }
        return false;
    }
};

bool hasFocusIn(const QWidget *control)
{
    const QWidget *focused = QApplication::focusWidget();
    return focused && (focused == control || control->isAncestorOf(focused));
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir folder_;
    TFormDM dataModule_; // the program's FormDM

    // A shown, active window with the focus on `control`.
    static bool focusOn(TFormMain &form, QWidget *control)
    {
        form.show();
        if (!QTest::qWaitForWindowActive(&form))
            return false;
        control->setFocus(Qt::OtherFocusReason);
        return hasFocusIn(control);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        setProgramFolder(folder_.path());
        useTestRegionalSettings();
        TFormMain::setClock([] { return Today; });
    }

    void cleanupTestCase()
    {
        TFormMain::setClock({});
        setProgramFolder({});
    }

    void initialState()
    {
        MessageRecorder recorder;
        TFormMain form;
        QCOMPARE(form.DateTimePicker1->date(), Today);
        QCOMPARE(form.DateTimePicker2->date(), Today);
        QCOMPARE(form.DateTimePicker1->text(), QStringLiteral("2024年5月17日"));
        QCOMPARE(form.ComboBox_sd->currentText(), QStringLiteral("时段选择"));
        QCOMPARE(form.ComboBox_sd->count(), 9);
        QVERIFY(!form.ComboBox_sd->isEditable());
        QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);
        QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("采购记录"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Meridane Ver9.0819"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Meridane"));

        QCOMPARE(form.TempDir, folder_.path() + QStringLiteral("/Temp/"));
        QVERIFY(QFileInfo(form.TempDir).isDir());
        QVERIFY(SettingsFile);
        QCOMPARE(QFileInfo(SettingsFile->fileName()),
                 QFileInfo(folder_.filePath(QStringLiteral("Tavrel.ini"))));
        QVERIFY(!QFile::exists(SettingsFile->fileName())); // opening creates nothing
        QVERIFY(recorder.all().empty());
    }

    void tempDirThatCannotBeMadeIsNoError()
    {
        MessageRecorder recorder;
        setProgramFolder(folder_.filePath(QStringLiteral("missing/deeper")));
        TFormMain form;
        setProgramFolder(folder_.path());
        QVERIFY(!QFileInfo::exists(form.TempDir));
        QVERIFY(recorder.all().empty());
    }

    void enterMovesFocusOn_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("key");
        QTest::newRow("start date") << "DateTimePicker1"
                                    << "DateTimePicker2" << int(Qt::Key_Return);
        QTest::newRow("end date") << "DateTimePicker2"
                                  << "ComboBox_sd" << int(Qt::Key_Return);
        QTest::newRow("period box") << "ComboBox_sd"
                                    << "btOption" << int(Qt::Key_Return);
        QTest::newRow("keypad enter") << "DateTimePicker1"
                                      << "DateTimePicker2" << int(Qt::Key_Enter);
        QTest::newRow("page tabs to grid") << "PageControl1"
                                           << "DBGridEh1" << int(Qt::Key_Return);
        QTest::newRow("empty grid, one step") << "DBGridEh1"
                                              << "btSUM" << int(Qt::Key_Return);
    }
    void enterMovesFocusOn()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, key);
        TFormMain form;
        auto *source = form.findChild<QWidget *>(from);
        auto *target = form.findChild<QWidget *>(to);
        QVERIFY(source && target);
        QVERIFY(focusOn(form, source));
        EnterSpy spy(source);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY2(hasFocusIn(target), qPrintable(QApplication::focusWidget()->objectName()));
        QCOMPARE(spy.count, 0);
        QCOMPARE(form.DateTimePicker1->date(), Today);
        QCOMPARE(form.ComboBox_sd->currentIndex(), 0);
    }

    void enterPressesFocusedButton()
    {
        TFormMain form;
        QVERIFY(focusOn(form, form.btExport));
        QSignalSpy clicked(form.btExport, &QPushButton::clicked);
        QTest::keyClick(form.btExport, Qt::Key_Return);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(QApplication::focusWidget(), form.btExport);
    }

    void enterInGridMovesCellThenFocus()
    {
        TFormMain form;
        QStandardItemModel rows(2, 3);
        form.DBGridEh1->setModel(&rows);
        form.DBGridEh1->setCurrentIndex(rows.index(0, 0));
        QVERIFY(focusOn(form, form.DBGridEh1));

        QTest::keyClick(form.DBGridEh1, Qt::Key_Return);
        QCOMPARE(form.DBGridEh1->currentIndex(), rows.index(0, 1));
        QCOMPARE(QApplication::focusWidget(), form.btSUM);
    }

    void altEClosesWindow()
    {
        MessageRecorder recorder;
        TFormMain form;
        QVERIFY(focusOn(form, form.DateTimePicker1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY(!form.isVisible()); // an access key presses its button with a short delay
        QVERIFY(recorder.all().empty());
    }

    void closingBeforeSummarizeEndsCleanly()
    {
        MessageRecorder recorder;
        TFormMain form;
        form.show();
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        QVERIFY(!dataModule_.MainConnection.connected());
        QVERIFY(recorder.all().empty());
    }

    void closingClosesConnection()
    {
        const QString database = folder_.filePath(QStringLiteral("business.db"));
        writeSqliteDatabase(database, {QStringLiteral("CREATE TABLE t(a)")});
        TFormMain form;
        form.show();
        dataModule_.MainConnection.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                                        database);
        QVERIFY(dataModule_.MainConnection.connected());
        QVERIFY(form.close());
        QVERIFY(!dataModule_.MainConnection.connected());
    }

    void failedConnectRestoresNormalCursor()
    {
        MessageRecorder recorder;
        TFormMain form;
        const QString notADatabase = folder_.filePath(QStringLiteral("notes.txt"));
        QFile file(notADatabase);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("plain text, no database") > 0);
        file.close();
        SettingsFile->write(keys::SrcDBType, 1);
        SettingsFile->write(keys::SrcDatabaseB, notADatabase);

        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool failed = ConnectDatabase();
        const bool cursorRestored = QApplication::overrideCursor() == nullptr;
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        QFile::remove(SettingsFile->fileName());
        QVERIFY(failed);
        QVERIFY(cursorRestored);
        QCOMPARE(recorder.all().size(), size_t(1));
    }

    void optionDialogIsNewEachTime()
    {
        TFormMain form;
        QVERIFY(focusOn(form, form.DateTimePicker1));
        QList<QPointer<QDialog>> opened;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (dialog && !opened.contains(dialog)) {
                opened << dialog;
                dialog->reject();
            }
        });
        closer.start(10);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(opened.size(), 1);
        QVERIFY(opened[0].isNull()); // destroyed when it closed
        form.btOption->click();
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened[1].isNull());
        QVERIFY(form.isEnabled());
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
