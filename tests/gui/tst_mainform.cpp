/*
 * Tests the main window apart from exporting: its start state, the date pickers' format and width,
 * the grid's row marker, the handling of Enter and access keys, closing and the connection, and
 * the option dialog. initTestCase fixes the program folder, regional settings and the clock so
 * Today drives every date; the data module member lives for the whole run, and each test builds
 * its own TFormMain. EnterSpy, PaintSpy and darkPixels observe key presses, repaints and drawn
 * pixels without changing what the widgets do.
 */
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QStyleOption>
#include <QTest>
#include <QTimer>

#include "MainForm.h"
#include "OptionForm.h"
#include "ToolbarLook.h"
#include "core/database/DMForm.h"
#include "core/settings/ProgramFolder.h"
#include "core/text/Regional.h"
#include "core/settings/Settings.h"
#include "support/SqliteFixture.h"
#include "support/TestSupport.h"

namespace
{

// Date the injected clock returns; initialState expects both pickers to start on it.
const QDate Today(2024, 5, 17);

// Counts the Enter keys that reach a control or any of its parts.
class EnterSpy final : public QObject
{
public:
    // Filters the control and each child it has now, since a date edit or combo box takes keys in
    // an inner widget; children added later are not watched.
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
        // Returning false only observes: every key still reaches its widget, so the spy never
        // changes the behaviour under test.
        return false;
    }
};

// True when the focus is on the control or any of its descendants, as with a picker whose inner
// edit holds the focus.
bool hasFocusIn(const QWidget *control)
{
    const QWidget *focused = QApplication::focusWidget();
    return focused && (focused == control || control->isAncestorOf(focused));
}

// Counts the paint events a widget receives.
class PaintSpy final : public QObject
{
public:
    explicit PaintSpy(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Pixels darker than the header's face and lines inside a header section.
int darkPixels(const QImage &image, const QRect &section)
{
    int dark = 0;
    // Shrinks the section by 2 pixels on every side so its border lines are not counted; a
    // lightness below 80 of 255 counts as dark.
    const QRect inside = section.adjusted(2, 2, -2, -2);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (image.pixelColor(x, y).lightness() < 80)
                ++dark;
        }
    }
    return dark;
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
        // Waits for the window to be active first, since setFocus in an inactive window does not
        // make the widget the application's focus widget.
        control->setFocus(Qt::OtherFocusReason);
        return hasFocusIn(control);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        setProgramFolder(folder_.path());
        useTestRegionalSettings();
        // Every form built later reads its starting date from this clock.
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
        // The long date of the test settings without a weekday, as pickerDateFormat produces it.
        QCOMPARE(form.DateTimePicker1->text(), QStringLiteral("2024年5月17日"));
        QCOMPARE(form.ComboBox_sd->currentText(), QStringLiteral("时段选择"));
        QCOMPARE(form.ComboBox_sd->count(), 9);
        QVERIFY(!form.ComboBox_sd->isEditable());
        QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);
        QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("采购记录"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Meridane Ver9.0819"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Meridane"));

        // TempDir ends with the native separator, and building the form creates the directory.
        QCOMPARE(form.TempDir, folder_.path() + QStringLiteral("/Temp") + QDir::separator());
        QVERIFY(QFileInfo(form.TempDir).isDir());
        QVERIFY(SettingsFile);
        QCOMPARE(QFileInfo(SettingsFile->fileName()),
                 QFileInfo(folder_.filePath(QStringLiteral("Tavrel.ini"))));
        QVERIFY(!QFile::exists(SettingsFile->fileName())); // opening creates nothing
        QVERIFY(recorder.all().empty());
    }

    void pickerDateFormat_data()
    {
        QTest::addColumn<QString>("longFormat");
        QTest::addColumn<QString>("shown");
        // Per these rows, pickerDateFormat drops an unquoted weekday with the blank or comma
        // beside it and shortens MMMM to MMM, but keeps quoted text and a format that is a weekday
        // alone.
        QTest::newRow("zh_CN, weekday joined on") << "yyyy年M月d日dddd"
                                                  << "yyyy年M月d日";
        QTest::newRow("zh_TW, weekday after a blank") << "yyyy年M月d日 dddd"
                                                      << "yyyy年M月d日";
        QTest::newRow("C, weekday first") << "dddd, d MMMM yyyy"
                                          << "d MMM yyyy";
        QTest::newRow("weekday last after a comma") << "d MMMM yyyy, dddd"
                                                    << "d MMM yyyy";
        QTest::newRow("short weekday") << "ddd d.M.yyyy"
                                       << "d.M.yyyy";
        QTest::newRow("no weekday, quoted text") << "yyyy'年'M'月'd'日'"
                                                 << "yyyy'年'M'月'd'日'";
        QTest::newRow("quoted weekday kept") << "'dddd, MMMM' dd.MM.yyyy"
                                             << "'dddd, MMMM' dd.MM.yyyy";
        QTest::newRow("weekday alone stays") << "dddd"
                                             << "dddd";
    }
    void pickerDateFormat()
    {
        QFETCH(QString, longFormat);
        QFETCH(QString, shown);
        QCOMPARE(::pickerDateFormat(longFormat), shown);
    }

    // The widest date of each month shows whole in the picker's edit field,
    // for the test settings and the long dates of the zh_CN and C locales.
    void pickerShowsWholeDate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("test settings") << QString();
        QTest::newRow("zh_CN") << "zh_CN";
        QTest::newRow("C") << "C";
    }
    void pickerShowsWholeDate()
    {
        QFETCH(QString, locale);
#ifdef _WIN32
        QSKIP("the offscreen platform of the Windows build measures text without the fonts Windows draws "
              "it with; the Wine screenshots show the pickers");
#endif
        // The settings apply when the form is built, so the locale's settings are set just before
        // construction and the test settings restored right after it.
        if (!locale.isEmpty())
            setRegionalSettings(RegionalSettings::fromLocale(QLocale(locale)));
        TFormMain form;
        useTestRegionalSettings();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A line edit keeps 2 pixels free inside its contents on each side
        // and needs one more for the cursor after the text.
        constexpr int EditMargins = 2 * 2 + 1;
        for (QDateEdit *picker : {form.DateTimePicker1, form.DateTimePicker2}) {
            // Day 28 exists in every month, so the loop measures each month's name at the fixed
            // picker size.
            QCOMPARE(picker->size(), QSize(109, 20));
            auto *edit = picker->findChild<QLineEdit *>();
            QVERIFY(edit);
            for (int month = 1; month <= 12; ++month) {
                picker->setDate(QDate(2026, month, 28));
                const QString text = edit->text();
                QVERIFY(text.contains(QStringLiteral("28")) && text.contains(QStringLiteral("2026")));
                // Text width plus EditMargins must fit the edit's contents rectangle, or the date
                // would scroll or be cut off.
                QVERIFY2(edit->fontMetrics().horizontalAdvance(text) + EditMargins <=
                             edit->contentsRect().width(),
                         qPrintable(text));
            }
        }
    }

    void rowMarkerFollowsCurrentRow()
    {
        TFormMain form;
        // A plain model of 4 rows and 2 columns is enough to watch the marker move.
        QStandardItemModel rows(4, 2);
        form.DBGridEh1->setModel(&rows);
        form.DBGridEh1->setCurrentIndex(rows.index(0, 0));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QHeaderView *header = form.DBGridEh1->verticalHeader();
        // A 12-pixel header leaves room for the marker alone.
        QCOMPARE(header->width(), 12);
        const auto section = [header](int row) {
            return QRect(0, header->sectionViewportPosition(row), header->width(), header->sectionSize(row));
        };
        QImage before = header->grab().toImage();
        QVERIFY(darkPixels(before, section(0)) > 0);
        QCOMPARE(darkPixels(before, section(1)), 0); // no row numbers

        // The spy watches the header's viewport, where a header view receives its paint events.
        PaintSpy painted(header->viewport());
        form.DBGridEh1->setCurrentIndex(rows.index(2, 1));
        // QTRY_VERIFY runs the event loop until the repaint arrives, so the grab below shows the
        // moved marker.
        QTRY_VERIFY(painted.count > 0); // the header redraws when the row changes
        const QImage after = header->grab().toImage();
        QCOMPARE(darkPixels(after, section(0)), 0);
        QVERIFY(darkPixels(after, section(2)) > 0);
    }

    void tempDirThatCannotBeMadeIsNoError()
    {
        MessageRecorder recorder;
        // Temp cannot be made below a missing folder; the program folder is restored right after
        // construction so later tests are unaffected.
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
        // Each row names widgets by objectName and where Enter must move the focus, including
        // keypad Enter and an empty grid that passes the focus on in one press.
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
        // Clears the attribute so the check below proves that Enter, not an earlier Tab, set the
        // keyboard-focus-change state.
        form.setAttribute(Qt::WA_KeyboardFocusChange, false);
        // Installed after the focus is set; a count of 0 shows the source control never received
        // the Enter key.
        EnterSpy spy(source);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY2(hasFocusIn(target), qPrintable(QApplication::focusWidget()->objectName()));
        // The style draws the focus frame, as after Tab.
        QStyleOption option;
        option.initFrom(QApplication::focusWidget());
        QVERIFY(option.state & QStyle::State_KeyboardFocusChange);
        QCOMPARE(spy.count, 0);
        // The source kept its value: Enter neither changed the date nor picked a period.
        QCOMPARE(form.DateTimePicker1->date(), Today);
        QCOMPARE(form.ComboBox_sd->currentIndex(), 0);
    }

    void enterPressesFocusedButton()
    {
        TFormMain form;
        form.btExport->setEnabled(true); // disabled until a summarize opens the queries
        QVERIFY(focusOn(form, form.btExport));
        QSignalSpy clicked(form.btExport, &QPushButton::clicked);
        QTest::keyClick(form.btExport, Qt::Key_Return);
        QCOMPARE(clicked.count(), 1);
        // Enter clicks the button once and, unlike the other controls, keeps the focus on it.
        QCOMPARE(QApplication::focusWidget(), form.btExport);
    }

    void enterInGridMovesCellThenFocus()
    {
        TFormMain form;
        QStandardItemModel rows(2, 3);
        form.DBGridEh1->setModel(&rows);
        form.DBGridEh1->setCurrentIndex(rows.index(0, 0));
        QVERIFY(focusOn(form, form.DBGridEh1));

        // In the grid one Enter both moves to the next cell and sends the focus on to btSUM.
        QTest::keyClick(form.DBGridEh1, Qt::Key_Return);
        QCOMPARE(form.DBGridEh1->currentIndex(), rows.index(0, 1));
        QCOMPARE(QApplication::focusWidget(), form.btSUM);
    }

    void altEClosesWindow()
    {
        MessageRecorder recorder;
        TFormMain form;
        QVERIFY(focusOn(form, form.DateTimePicker1));
        // Alt+E must close the window through its access key, with no message shown.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY(!form.isVisible()); // an access key presses its button with a short delay
        QVERIFY(recorder.all().empty());
    }

    void closingBeforeSummarizeEndsCleanly()
    {
        MessageRecorder recorder;
        TFormMain form;
        form.show();
        // Closing with no connection ever opened must succeed and leave the shared connection
        // closed.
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
        // The connection is opened directly on the data module, outside any summarize, so only the
        // form's close can have closed it.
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

        // A wait cursor is set first; ConnectDatabase must pop it when it fails, and any cursor
        // still stacked is cleared before the checks so a failed check cannot leave it to later
        // tests.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool failed = ConnectDatabase();
        const bool cursorRestored = QApplication::overrideCursor() == nullptr;
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        // Removes the settings file so later tests start without these database keys.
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
        // Polls every 10 ms for a modal dialog not seen before and rejects it, since the dialog's
        // own loop blocks the key click until something closes it.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (dialog && !opened.contains(dialog)) {
                opened << dialog;
                dialog->reject();
            }
        });
        closer.start(10);

        // Alt+O and the button click must each open a fresh dialog; QPointer entries that turn
        // null prove each one was destroyed on closing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(opened.size(), 1);
        QVERIFY(opened[0].isNull()); // destroyed when it closed
        form.btOption->click();
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened[1].isNull());
        // The window is enabled again once both modal dialogs have closed.
        QVERIFY(form.isEnabled());
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
