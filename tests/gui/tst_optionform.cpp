// The connection settings dialog against real settings files in a
// temporary program folder, and real desktop entries in a temporary
// autostart folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTabBar>
#include <QTemporaryDir>
#include <QStyleOption>
#include <QTest>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

#include "OptionForm.h"
#include "core/settings/ProgramFolder.h"
#include "core/text/Regional.h"
#include "core/settings/Settings.h"
#include "platform/Gbk.h"
#include "support/TestSupport.h"

namespace
{

// Reads a whole file for byte-exact comparisons. If the file cannot be opened it returns the
// literal "<missing>", so comparing with an absent file fails visibly instead of matching an empty
// one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Key clicks and focus checks act on the active window, so tests that type or follow focus call
// this first. It returns false when activation times out, and every caller wraps it in QVERIFY.
bool showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Empties the time field as the user would: select all, Delete.
void clearTime(TFormOption &d)
{
    // Focus comes with a Tab reason, as when a user reaches the field by keyboard. Selecting
    // everything first lets one Delete empty the whole mask.
    d.MaskEdit1->setFocus(Qt::TabFocusReason);
    d.MaskEdit1->selectAll();
    QTest::keyClick(d.MaskEdit1, Qt::Key_Delete);
}

} // namespace

namespace
{

#ifdef _WIN32
// The shell's Startup folder, named by the per-user "Shell Folders" key, made
// a folder of the test's own: the key lies under a scratch key that stands in
// for HKEY_CURRENT_USER while the object lives.
class StartupFolder
{
public:
    // The folder is created first. HKEY_CURRENT_USER is then redirected to a scratch key whose
    // name carries the process id, so two runs at once get separate keys. The Shell Folders value
    // written after the override lands under that scratch key.
    explicit StartupFolder(const QString &folder)
    {
        QDir().mkpath(folder);
        name_ = L"Software\\TavrelOptionFormTest-" + std::to_wstring(GetCurrentProcessId());
        // The scratch key is created under the real HKEY_CURRENT_USER, before the override, so the
        // destructor can later delete it by name.
        RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch_,
                        nullptr);
        // From here until the destructor, each HKEY_CURRENT_USER access in this process resolves
        // to scratch_, including the Shell Folders lookup.
        RegOverridePredefKey(HKEY_CURRENT_USER, scratch_);
        HKEY folders = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr);
        const std::wstring value = QDir::toNativeSeparators(folder).toStdWString();
        // The byte count includes the terminating null that REG_SZ data carries. A 10-character
        // path gives (10 + 1) * 2 = 22 bytes.
        RegSetValueExW(folders, L"Startup", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(folders);
    }
    ~StartupFolder()
    {
        // The override is lifted before anything is deleted, so the deletes below address the
        // scratch key by name under the real HKEY_CURRENT_USER. RegDeleteTreeW empties the key and
        // RegDeleteKeyW then removes the key itself.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(scratch_);
        RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, name_.c_str());
    }
    // A copy would lift the override, close the handle and delete the key a second time.
    StartupFolder(const StartupFolder &) = delete;
    StartupFolder &operator=(const StartupFolder &) = delete;

private:
    std::wstring name_;
    HKEY scratch_ = nullptr;
};
// Extension of the link file placed in the Startup folder on this platform. Tests build expected
// link paths from it.
const QString LinkSuffix = QStringLiteral(".lnk");
#else
// The freedesktop autostart folder under a configuration folder of the
// test's own.
class StartupFolder
{
public:
    // The variable is set to the folder's parent, so the autostart folder under it is the given
    // folder. For tmp/config/autostart it becomes tmp/config. Nothing is created here, and
    // noShortcut treats a missing folder as no shortcut.
    explicit StartupFolder(const QString &folder)
    {
        qputenv("XDG_CONFIG_HOME", QFileInfo(folder).path().toUtf8());
    }
};
const QString LinkSuffix = QStringLiteral(".desktop");
#endif

} // namespace

// init runs before each test. It gives the test a fresh temporary program folder, settings path,
// Startup folder and message recorder, and cleanup releases them in reverse.
class TestOptionForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    // Tests read the collected messages through all(). They compare each message's count, text,
    // caption and flags.
    std::unique_ptr<MessageRecorder> messages;
    // The settings file lies in the program folder. saveErrorIsShownAndDialogStillCloses repoints
    // this path at a missing folder so its checks follow the dialog.
    QString iniPath;
    // The dialog's Startup folder for this test; noShortcut inspects it.
    QString autostart;
    // Held for the whole test so the registry override or the environment setting stays in force.
    // It is reset in cleanup.
    std::unique_ptr<StartupFolder> startupFolder;

    // No shortcut was placed: the Startup folder is missing or empty.
    bool noShortcut() const { return !QFileInfo::exists(autostart) || QDir(autostart).isEmpty(); }

    // Writes the settings file: UTF-8 text here, GBK in the file.
    void putIni(const QString &text)
    {
        QFile f(iniPath);
        // With Truncate, a second write replaces the old content instead of adding to it.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(platform::gbk::fromUtf8(text.toStdString())));
    }
    QString iniText() const
    {
        // The file's bytes go through GBK-to-UTF-8 conversion, so whole-file comparisons can use
        // UTF-8 literals.
        return QString::fromStdString(platform::gbk::toUtf8(fileBytes(iniPath).toStdString()));
    }

private slots:
    void init()
    {
        // Regional settings are set before any dialog is built. typedTimeKeepsSeparator changes
        // them further, and cleanup resets them.
        useTestRegionalSettings();
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        // The dialog reads and writes Tavrel.ini in this program folder, which is also where
        // iniPath points.
        setProgramFolder(tmp->path());
        iniPath = tmp->filePath(QStringLiteral("Tavrel.ini"));
        // Keeps anything stored under the XDG data folder inside the temporary folder too.
        qputenv("XDG_DATA_HOME", tmp->filePath(QStringLiteral("data")).toUtf8());
        autostart = tmp->filePath(QStringLiteral("config/autostart"));
        // Built after autostart is known, since it takes that path.
        startupFolder = std::make_unique<StartupFolder>(autostart);
        messages = std::make_unique<MessageRecorder>();
        // Clears any file chooser a previous test installed.
        TFormOption::setFileChooser({});
    }
    void cleanup()
    {
        // Release order: the recorder, then the Startup override or environment, then the program
        // folder. The program folder is cleared before its temporary directory is deleted.
        messages.reset();
        startupFolder.reset();
        setProgramFolder(QString());
        tmp.reset();
        resetRegionalSettings();
    }

    void defaultsWithoutKeys_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("no file") << QString();
        // Both rows must give the defaults: a file that is absent and a file with sections but
        // none of the dialog's keys.
        QTest::newRow("other keys only") << QStringLiteral("[SRC]\r\nOther=1\r\n[Trans]\r\nX=1\r\n");
    }
    void defaultsWithoutKeys()
    {
        QFETCH(QString, content);
        if (!content.isNull())
            putIni(content);
        TFormOption d;
        QVERIFY(showActive(d));
        QCOMPARE(d.windowTitle(), QStringLiteral("本地及远程连接配置"));
        // Equal minimum and maximum sizes mean the dialog cannot be resized.
        QCOMPARE(d.minimumSize(), QSize(487, 303));
        QCOMPARE(d.maximumSize(), QSize(487, 303));
        QCOMPARE(d.Edit_server1->text(), QString());
        QCOMPARE(d.Edit_user1->text(), QStringLiteral("sa"));
        QCOMPARE(d.Edit_password1->text(), QString());
        QCOMPARE(d.Edit_dbname_a1->text(), QString());
        QCOMPARE(d.Edit_dbname_b1->text(), QString());
        QCOMPARE(d.shownPage(), 0);
        QVERIFY(d.TabSheet1->isVisible());
        QCOMPARE(d.Edit_server2->text(), QString());
        QCOMPARE(d.Edit_user2->text(), QString());
        QCOMPARE(d.Edit_password2->text(), QString());
        QVERIFY(!d.CheckBox1->isChecked());
        QCOMPARE(d.MaskEdit1->text(), QStringLiteral("17:30"));
        QCOMPARE(QFileInfo::exists(iniPath), !content.isNull()); // loading creates nothing
        // The browse image must be loaded as a 16x16 pixmap.
        QVERIFY(!d.Image1->pixmap().isNull());
        QCOMPARE(d.Image1->pixmap().size(), QSize(16, 16));
        QVERIFY(!d.Image1->pixmap().mask().isNull()); // its magenta is not drawn
    }

    void dbTypeChoosesPage_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("page");
        // DBType picks the page: 1 shows the second, and 0, absent or non-numeric show the first.
        // Values outside 0 and 1 show no page, which is -1.
        QTest::newRow("1 Access") << QStringLiteral("[SRC]\r\nDBType=1\r\n") << 1;
        QTest::newRow("0 SQL Server") << QStringLiteral("[SRC]\r\nDBType=0\r\n") << 0;
        QTest::newRow("absent") << QStringLiteral("[SRC]\r\nServer=s\r\n") << 0;
        QTest::newRow("not a number") << QStringLiteral("[SRC]\r\nDBType=abc\r\n") << 0;
        QTest::newRow("2: no page") << QStringLiteral("[SRC]\r\nDBType=2\r\n") << -1;
        QTest::newRow("-1: no page") << QStringLiteral("[SRC]\r\nDBType=-1\r\n") << -1;
    }
    void dbTypeChoosesPage()
    {
        QFETCH(QString, content);
        QFETCH(int, page);
        putIni(content);
        TFormOption d;
        QVERIFY(showActive(d));
        QCOMPARE(d.shownPage(), page);
        // With page -1, neither sheet is visible.
        QCOMPARE(d.TabSheet1->isVisible(), page == 0);
        QCOMPARE(d.TabSheet2->isVisible(), page == 1);
        d.Button1->click();
        // OK saves the shown page index. So a stored 2 or -1 is written back as -1.
        QCOMPARE(IniSettings(iniPath).read(keys::SrcDBType), page);
    }

    void pickingTabEndsNoPage_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("tab in front") << 0;
        QTest::newRow("other tab") << 1;
    }
    // Starting from no page, a click on either tab shows that page. That page is then also the
    // value OK saves.
    void pickingTabEndsNoPage()
    {
        QFETCH(int, tab);
        putIni(QStringLiteral("[SRC]\r\nDBType=2\r\n"));
        TFormOption d;
        QVERIFY(showActive(d));
        QTabBar *bar = d.PageControl1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        QCOMPARE(d.shownPage(), tab);
        QVERIFY(d.PageControl1->widget(tab)->isVisible());
        d.Button1->click();
        QCOMPARE(IniSettings(iniPath).read(keys::SrcDBType), tab);
    }

    void qyIdIsDefaultRemoteUser()
    {
        // QY_ID fills the remote user when the DEST section gives none. Saving writes it to DEST
        // User and leaves QY_ID as it was.
        putIni(QStringLiteral("[QY]\r\nQY_ID=药店07\r\n"));
        TFormOption d;
        QCOMPARE(d.Edit_user2->text(), QStringLiteral("药店07"));
        d.Button1->click();
        QCOMPARE(IniSettings(iniPath).readString("DEST", "User", "<none>"), QStringLiteral("药店07"));
        QCOMPARE(IniSettings(iniPath).read(keys::QyId), QStringLiteral("药店07")); // only read
    }

    void passwords()
    {
        // "abc" scrambled is three grave accents.
        putIni(QStringLiteral("[SRC]\r\nPassword=```\r\n[DEST]\r\nPassword=plain\r\n"));
        TFormOption d;
        // The SRC password is unscrambled on load. Both fields show one asterisk per character.
        QCOMPARE(d.Edit_password1->text(), QStringLiteral("abc"));
        QCOMPARE(d.Edit_password1->displayText(), QStringLiteral("***"));
        QCOMPARE(d.Edit_password2->text(), QStringLiteral("plain"));
        QCOMPARE(d.Edit_password2->displayText(), QStringLiteral("*****"));
        d.Edit_password1->setText(QStringLiteral("xyz"));
        d.Edit_password2->setText(QStringLiteral("xyz"));
        d.Button1->click();
        const IniSettings s(iniPath);
        // Saving scrambles the SRC password only: "xyz" is stored as "y{y", while DEST keeps "xyz"
        // as typed.
        QCOMPARE(s.readString("SRC", "Password", {}), QStringLiteral("y{y"));
        QCOMPARE(s.readString("DEST", "Password", {}), QStringLiteral("xyz"));
        TFormOption again;
        // A new dialog reads the scrambled value back as the typed text.
        QCOMPARE(again.Edit_password1->text(), QStringLiteral("xyz"));
    }

    // The expected text fixes the exact file layout. Sections and keys come in a set order, empty
    // values are written, and a value with edge spaces gets quotes. DBType is 1 because tab 1 was
    // clicked, and Auto is 0 for the unticked box.
    void okWritesEveryKeyInOrder()
    {
        TFormOption d;
        QVERIFY(showActive(d));
        d.Edit_server1->setText(QStringLiteral("db01\\sql"));
        d.Edit_user1->setText(QString()); // empty is written, not left out
        d.Edit_password1->setText(QStringLiteral("abc"));
        d.Edit_dbname_a1->setText(QStringLiteral("ypgl"));
        d.Edit_dbname_b1->setText(QStringLiteral(" D:\\数据\\药品.mdb ")); // not trimmed
        QTest::mouseClick(d.PageControl1->tabBar(), Qt::LeftButton, {},
                          d.PageControl1->tabBar()->tabRect(1).center());
        d.Edit_server2->setText(QStringLiteral("药监局.example"));
        d.Edit_user2->setText(QStringLiteral("QY7"));
        d.Edit_password2->setText(QStringLiteral("p w"));
        d.MaskEdit1->setFocus(Qt::TabFocusReason);
        d.MaskEdit1->selectAll();
        // Typing four digits into the selected mask fills both fields and gives "08:45".
        QTest::keyClicks(d.MaskEdit1, QStringLiteral("0845"));
        // Alt+O presses OK through its mnemonic. QTRY_VERIFY then polls until the dialog has
        // hidden.
        QTest::keyClick(&d, Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(iniText(), QStringLiteral("[SRC]\r\nServer=db01\\sql\r\nUser=\r\nPassword=```\r\n"
                                           "Database_a=ypgl\r\nDatabase_b=\" D:\\数据\\药品.mdb \"\r\n"
                                           "DBType=1\r\n[DEST]\r\nServer=药监局.example\r\nUser=QY7\r\n"
                                           "Password=p w\r\n[Trans]\r\nAuto=0\r\nTime=08:45\r\n"));
        // A successful save raises no message.
        QVERIFY(messages->all().empty());
    }

    void cancelLeavesFileAsItWas_data()
    {
        QTest::addColumn<QString>("how");
        // Four ways to cancel, and each must leave the file byte for byte unchanged.
        QTest::newRow("button") << "button";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("Alt+C") << "alt";
        QTest::newRow("close box") << "close";
    }
    void cancelLeavesFileAsItWas()
    {
        QFETCH(QString, how);
        // The file has a comment line, spaces around the key and the '=', a quoted value, DBType
        // "0x1", Auto=2 and a bare LF line end. Loading still gives server "db 1", page 1 and a
        // ticked box, and cancel must not rewrite any of it.
        putIni(
            QStringLiteral("; 设置\r\n[SRC]\r\n  server = \"db 1\"  \r\nDBType=0x1\r\n[Trans]\r\nAuto=2\n"));
        const QByteArray before = fileBytes(iniPath);
        TFormOption d;
        QVERIFY(showActive(d));
        QCOMPARE(d.Edit_server1->text(), QStringLiteral("db 1"));
        QCOMPARE(d.shownPage(), 1);
        QVERIFY(d.CheckBox1->isChecked());
        // The field is changed both by setText and by a typed key, so cancel must throw away real
        // edits.
        d.Edit_server1->setText(QStringLiteral("other"));
        d.Edit_server1->setFocus();
        QTest::keyClicks(d.Edit_server1, QStringLiteral("x"));
        if (how == "button")
            QTest::mouseClick(d.Button2, Qt::LeftButton);
        else if (how == "esc")
            QTest::keyClick(d.Edit_server1, Qt::Key_Escape);
        else if (how == "alt")
            QTest::keyClick(&d, Qt::Key_C, Qt::AltModifier);
        else
            d.close();
        QTRY_VERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(fileBytes(iniPath), before);
        QVERIFY(noShortcut()); // the ticked box placed no shortcut
    }

    void enterMovesOnAndNeverCloses()
    {
        TFormOption d;
        QVERIFY(showActive(d));
        d.Edit_server1->setFocus();
        const QList<QWidget *> order = {d.Edit_user1,   d.Edit_password1, d.Edit_dbname_a1,
                                        d.Edit_server2, d.Edit_user2,     d.Edit_password2,
                                        d.CheckBox1,    d.MaskEdit1,      d.Button1};
        // The attribute is cleared so the check below shows that Enter itself sets the
        // keyboard-focus state, not an earlier focus change.
        d.setAttribute(Qt::WA_KeyboardFocusChange, false);
        // Edit_dbname_b1 is not in the list, so Enter from Edit_dbname_a1 must land on
        // Edit_server2. None of the Enter presses closes the dialog.
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), next);
            QVERIFY(d.isVisible());
            // The focus frame shows, as after Tab (the check box's too).
            QStyleOption option;
            option.initFrom(next);
            QVERIFY(option.state & QStyle::State_KeyboardFocusChange);
        }
        // Moving through the fields saves nothing. The file appears only after OK.
        QVERIFY(!QFileInfo::exists(iniPath));
        // Enter on a focused button presses it.
        QTest::keyClick(d.Button1, Qt::Key_Return);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    void storedTimeLoadsUnchanged_data()
    {
        QTest::addColumn<QString>("stored");
        // A stored time is shown verbatim. Out-of-range values such as 25:99 and a single hour
        // digit are not rejected.
        QTest::newRow("time") << "08:15";
        QTest::newRow("no range check") << "25:99";
        QTest::newRow("one hour digit") << "9:05";
    }
    void storedTimeLoadsUnchanged()
    {
        QFETCH(QString, stored);
        putIni(QStringLiteral("[Trans]\r\nTime=") + stored + QStringLiteral("\r\n"));
        TFormOption d;
        QVERIFY(showActive(d));
        QCOMPARE(d.MaskEdit1->text(), stored);
        // Passing through the field without a change is no error.
        d.MaskEdit1->setFocus(Qt::TabFocusReason);
        // Leaving the field unedited must not start validation. Focus reaches Button1, and saving
        // writes the stored text back unchanged.
        QTest::keyClick(d.MaskEdit1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), d.Button1);
        d.Button1->click();
        QCOMPARE(IniSettings(iniPath).read(keys::TransTime), stored);
        QVERIFY(messages->all().empty());
    }

    void typedTimeKeepsSeparator_data()
    {
        QTest::addColumn<QString>("longTime");
        QTest::addColumn<QString>("expected");
        // The field takes its separator from the regional long time format: "H.mm.ss" gives
        // "08.45".
        QTest::newRow("colon") << "H:mm:ss"
                               << "08:45";
        QTest::newRow("period") << "H.mm.ss"
                                << "08.45";
    }
    void typedTimeKeepsSeparator()
    {
        QFETCH(QString, longTime);
        QFETCH(QString, expected);
        RegionalSettings regional = regionalSettings();
        regional.longTimeFormat = longTime;
        setRegionalSettings(regional);
        TFormOption d;
        QVERIFY(showActive(d));
        clearTime(d);
        QTest::keyClicks(d.MaskEdit1, QStringLiteral("08457")); // the fifth digit has no place
        QCOMPARE(d.MaskEdit1->text(), expected);
        QCOMPARE(d.MaskEdit1->displayText(), expected);
    }

    void requiredDigitsDecideLeaving_data()
    {
        QTest::addColumn<QString>("typed"); // ">" moves the cursor right
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("leaves");
        // The first hour digit is optional, while the second hour digit and both minutes are
        // required. ">905" skips the first position and gives "9:05", which may leave. "084" and
        // "1" are rejected.
        QTest::newRow("four digits") << "0845"
                                     << "08:45" << true;
        QTest::newRow("first hour digit left out") << ">905"
                                                   << "9:05" << true;
        QTest::newRow("minute digit missing") << "084"
                                              << "08:4" << false;
        QTest::newRow("second hour digit missing") << "1"
                                                   << "1:" << false;
    }
    void requiredDigitsDecideLeaving()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(bool, leaves);
        TFormOption d;
        QVERIFY(showActive(d));
        clearTime(d);
        // The cursor goes to the first position whatever clearTime left, so the keys fill the mask
        // from the start.
        d.MaskEdit1->home(false);
        for (QChar c : typed) {
            if (c == QLatin1Char('>'))
                QTest::keyClick(d.MaskEdit1, Qt::Key_Right);
            else
                QTest::keyClick(d.MaskEdit1, c.toLatin1());
        }
        QCOMPARE(d.MaskEdit1->text(), text);
        QTest::keyClick(d.MaskEdit1, Qt::Key_Tab);
        // An accepted time lets Tab move on to Button1. A rejected one keeps focus in the field.
        QCOMPARE(QApplication::focusWidget(), leaves ? static_cast<QWidget *>(d.Button1) : d.MaskEdit1);
        QCoreApplication::processEvents(); // the message comes queued
        QCOMPARE(messages->all().size(), size_t(leaves ? 0 : 1));
    }

    void incompleteTimeKeepsFocus_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("Tab") << "tab";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("click on OK") << "click";
    }
    // Tab, Enter or a click on OK must all keep focus in an incomplete field and raise one error
    // box. The dialog stays open.
    void incompleteTimeKeepsFocus()
    {
        QFETCH(QString, leave);
        TFormOption d;
        QVERIFY(showActive(d));
        clearTime(d);
        QTest::keyClicks(d.MaskEdit1, QStringLiteral("12"));
        // Unfilled mask positions show as underscores.
        QCOMPARE(d.MaskEdit1->displayText(), QStringLiteral("12:__"));
        if (leave == "tab")
            QTest::keyClick(d.MaskEdit1, Qt::Key_Tab);
        else if (leave == "enter")
            QTest::keyClick(d.MaskEdit1, Qt::Key_Return);
        else
            QTest::mouseClick(d.Button1, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), d.MaskEdit1);
        QTRY_COMPARE(messages->all().size(), size_t(1));
        QCOMPARE(messages->all()[0].text,
                 QStringLiteral("Invalid input value.  Use escape key to abandon changes."));
        QCOMPARE(messages->all()[0].caption, QStringLiteral("Meridane"));
        QCOMPARE(messages->all()[0].flags, mb::Ok | mb::IconError);
        QVERIFY(d.isVisible());
        // The dialog has not finished, so result() is still its initial 0.
        QCOMPARE(d.result(), 0);

        // Esc first brings the old text back; the next Esc cancels.
        QTest::keyClick(d.MaskEdit1, Qt::Key_Escape);
        // The first Esc restores the text from before editing, here the default 17:30.
        QCOMPARE(d.MaskEdit1->text(), QStringLiteral("17:30"));
        QVERIFY(d.isVisible());
        QTest::keyClick(d.MaskEdit1, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!QFileInfo::exists(iniPath));
        // The Escape presses add no further message.
        QCOMPARE(messages->all().size(), size_t(1));
    }

    void browseForDatabaseFile_data()
    {
        QTest::addColumn<QString>("chosen"); // relative to the temporary folder; empty: cancelled
        QTest::addColumn<QString>("shown");
        // A name without an extension gets the dialog's default suffix "mdb". Other extensions are
        // kept, and cancelling leaves the stored "before.mdb".
        QTest::newRow("name without extension") << "新库"
                                                << "新库.mdb";
        QTest::newRow("Access file") << "old.mdb"
                                     << "old.mdb";
        QTest::newRow("SQLite file") << "shop.sqlite"
                                     << "shop.sqlite";
        QTest::newRow("cancelled") << ""
                                   << "";
    }
    void browseForDatabaseFile()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, shown);
        putIni(QStringLiteral("[SRC]\r\nDatabase_b=before.mdb\r\nDBType=1\r\n"));
        QString title, suffix, directory;
        QStringList filters;
        // Starts as Directory, so the AnyFile check fails if the chooser never ran.
        QFileDialog::FileMode mode = QFileDialog::Directory;
        // The chooser records the dialog's settings and returns a path without running it. An
        // empty chosen is returned as an empty string, which stands for cancel.
        TFormOption::setFileChooser([&](QFileDialog &dialog) {
            title = dialog.windowTitle();
            suffix = dialog.defaultSuffix();
            filters = dialog.nameFilters();
            mode = dialog.fileMode();
            return chosen.isEmpty() ? QString() : tmp->filePath(chosen);
        });
        TFormOption d;
        QVERIFY(showActive(d));
        // A click on Image1 opens the chooser.
        QTest::mouseClick(d.Image1, Qt::LeftButton);
        QCOMPARE(d.Edit_dbname_b1->text(), shown.isEmpty() ? QStringLiteral("before.mdb")
                                                           : QDir::toNativeSeparators(tmp->filePath(shown)));
        QCOMPARE(title, QStringLiteral("选择数据库文件"));
        QCOMPARE(suffix, QStringLiteral("mdb"));
        QCOMPARE(filters.value(0), QStringLiteral("Access files (*.mdb)"));
        QVERIFY(filters.value(1).contains(QStringLiteral("*.sqlite")));
        QCOMPARE(mode, QFileDialog::AnyFile); // the file need not exist
    }

    void dailyTransferPlacesStartupShortcut()
    {
        // The link is named Meridane plus the platform suffix.
        const QString link = autostart + QStringLiteral("/Meridane") + LinkSuffix;
        {
            // Each dialog lives in its own block. The second dialog therefore reads what the first
            // saved, and its ticked box reflects the link.
            TFormOption d;
            d.CheckBox1->setChecked(true);
            d.Button1->click();
        }
        QVERIFY(QFileInfo(link).isFile());
        // The link's bytes must hold the program's path, in native separators and local 8-bit
        // encoding.
        QVERIFY(fileBytes(link).contains(
            QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toLocal8Bit()));
        {
            TFormOption d;
            QVERIFY(d.CheckBox1->isChecked());
            d.CheckBox1->setChecked(false);
            d.Button1->click();
        }
        // Unticking the box and pressing OK removes the link again.
        QVERIFY(!QFileInfo::exists(link));
        QVERIFY(messages->all().empty());
    }

    void shortcutMembersPassTextAsUtf8()
    {
#ifdef _WIN32
        // Under Wine the save of this link reports success but no file shows
        // in the test's Startup folder (not yet understood); the platform
        // tests cover Chinese link names on Windows.
        QSKIP("Chinese link name to a POSIX-style target: open under Wine");
#endif
        TFormOption d;
        const QString target = QStringLiteral("/opt/药品/报表");
        const auto startup = platform::ShellFolderKind::Startup;
        // The shortcut members are called directly. The link file is named from the given name
        // plus the platform suffix.
        QVERIFY(d.CreateShortcut(target, QStringLiteral("药品"), startup, {}, QStringLiteral("-x")));
        QVERIFY(QFileInfo(autostart + QStringLiteral("/药品") + LinkSuffix).isFile());
        QVERIFY(d.ExistsShortcut(target, QStringLiteral("药品"), startup, {}));
        QVERIFY(d.DeleteShortcut(target, QStringLiteral("药品"), startup, {}));
        QVERIFY(!d.ExistsShortcut(target, QStringLiteral("药品"), startup, {}));
    }

    void saveErrorIsShownAndDialogStillCloses_data()
    {
        QTest::addColumn<bool>("folderMissing");
        QTest::addColumn<QString>("remoteUser");
        QTest::newRow("settings folder missing") << true << "QY7";
        QTest::newRow("text the file's code page cannot hold") << false << QStringLiteral("QY\U0001F600");
    }
    // In both failure cases OK still closes the dialog as accepted, and exactly one error box
    // appears.
    void saveErrorIsShownAndDialogStillCloses()
    {
        QFETCH(bool, folderMissing);
        QFETCH(QString, remoteUser);
        if (folderMissing) {
            // The program folder points at a subfolder that does not exist. iniPath follows it so
            // the checks look where the dialog writes.
            setProgramFolder(tmp->filePath(QStringLiteral("gone")));
            iniPath = tmp->filePath(QStringLiteral("gone/Tavrel.ini"));
        }
        TFormOption d;
        QVERIFY(showActive(d));
        d.CheckBox1->setChecked(true);
        d.Edit_user2->setText(remoteUser);
        d.Button1->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(messages->all().size(), size_t(1));
        QCOMPARE(messages->all()[0].caption, QStringLiteral("Meridane"));
        QCOMPARE(messages->all()[0].flags, mb::Ok | mb::IconError);
        if (folderMissing) {
            // The message names the settings path in native separators, and no file is created.
            QCOMPARE(messages->all()[0].text, QStringLiteral("Unable to write to %1.").arg(QDir::toNativeSeparators(iniPath)));
            QVERIFY(!QFileInfo::exists(iniPath));
        } else {
            // The message names the section and key whose value could not be written.
            QVERIFY2(messages->all()[0].text.contains(QStringLiteral("\"DEST\" \"User\"")),
                     qPrintable(messages->all()[0].text));
            // The writes before the failing one stay; the later ones and
            // the shortcut are not made.
            QCOMPARE(iniText(), QStringLiteral("[SRC]\r\nServer=\r\nUser=sa\r\nPassword=\r\nDatabase_a=\r\n"
                                               "Database_b=\r\nDBType=0\r\n[DEST]\r\nServer=\r\n"));
        }
        // The box was ticked, but the failed save placed no shortcut.
        QVERIFY(noShortcut());
    }
};

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot as a test.
QTEST_MAIN(TestOptionForm)
#include "tst_optionform.moc"
