// Start-up with real processes of the program on a virtual X display: a
// second copy is refused with its message box and ends with code 0, and
// the name is free again once every holder has ended, also after kill -9.
// The boxes and windows are found by title and closed with real key
// presses (xdotool), as a user would.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace
{

const QString MainCaption = QStringLiteral("Meridane Ver9.0819");
const QString RefusedCaption = QStringLiteral("提示");
constexpr int WaitMs = 20000;

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir temp_;
    QProcess display_;
    QProcessEnvironment environment_;
    std::vector<std::unique_ptr<QProcess>> copies_;

    // Runs xdotool; false when it fails. Its standard output goes to `output`.
    bool xdotool(const QStringList &arguments, QString *output = nullptr)
    {
        QProcess tool;
        tool.setProcessEnvironment(environment_);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(WaitMs) || tool.exitStatus() != QProcess::NormalExit ||
            tool.exitCode() != 0)
            return false;
        if (output)
            *output = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
        return true;
    }

    // Titles of the visible windows of a process, by window id.
    QMap<QString, QString> windowsOf(const QProcess &copy)
    {
        QMap<QString, QString> titles;
        QString ids; // none found is a failure to xdotool
        xdotool({"search", "--onlyvisible", "--pid", QString::number(copy.processId())}, &ids);
        for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QString title;
            if (xdotool({"getwindowname", id}, &title))
                titles.insert(id, title);
        }
        return titles;
    }

    // The id of the process's window with this title, once it is shown.
    QString waitForWindow(const QProcess &copy, const QString &title)
    {
        QString found;
        const bool ended = !QTest::qWaitFor(
            [&] {
                found = windowsOf(copy).key(title);
                return !found.isEmpty() || copy.state() == QProcess::NotRunning;
            },
            WaitMs);
        return ended ? QString() : found;
    }

    // Focuses the window and types the keys.
    bool type(const QString &window, const QString &keys)
    {
        return xdotool({"windowfocus", "--sync", window}) && xdotool({"key", keys});
    }

    QProcess &start(const QString &folder)
    {
        auto copy = std::make_unique<QProcess>();
        copy->setProcessEnvironment(environment_);
        copy->setProcessChannelMode(QProcess::ForwardedChannels);
        copy->start(temp_.filePath(folder + QStringLiteral("/Tavrel")), {});
        copies_.push_back(std::move(copy));
        return *copies_.back();
    }

    static bool endedWithZero(QProcess &copy)
    {
        return copy.waitForFinished(WaitMs) && copy.exitStatus() == QProcess::NormalExit &&
               copy.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        for (const char *tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(
                    qPrintable(QStringLiteral("%1 is missing; scripts/install-deps installs it").arg(tool)));
        QVERIFY(temp_.isValid());

        // Two copies of the program in different folders: the name does not
        // depend on the folder.
        const QString program = QStringLiteral(TAVREL_BINARY_DIR "/src/Tavrel");
        for (const QString &folder : {QStringLiteral("one"), QStringLiteral("two")}) {
            QVERIFY(QDir(temp_.path()).mkdir(folder));
            QVERIFY(QFile::copy(program, temp_.filePath(folder + QStringLiteral("/Tavrel"))));
        }
        // The guard's lock lives in the runtime folder: a private one keeps a
        // copy that the user runs meanwhile out of the way.
        QVERIFY(QDir(temp_.path()).mkdir(QStringLiteral("runtime")));
        QFile::setPermissions(temp_.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // Xvfb picks a free display and writes its number. No reset when the
        // last client leaves: a start right after it would find no server.
        display_.start(QStringLiteral("Xvfb"),
                       {"-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QVERIFY(display_.waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(display_.canReadLine(), WaitMs);
        bool ok = false;
        const int number = display_.readLine().trimmed().toInt(&ok);
        QVERIFY(ok);

        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp_.filePath(QStringLiteral("runtime")));
    }

    void cleanupTestCase()
    {
        copies_.clear(); // kills what is left
        display_.terminate();
        display_.waitForFinished(WaitMs);
    }

    void secondCopyIsRefused()
    {
        QProcess &first = start(QStringLiteral("one"));
        const QString main = waitForWindow(first, MainCaption);
        QVERIFY2(!main.isEmpty(), "the first copy shows its main window");

        QProcess &second = start(QStringLiteral("two"));
        const QString box = waitForWindow(second, RefusedCaption);
        QVERIFY2(!box.isEmpty(), "the second copy shows its message box");
        QCOMPARE(windowsOf(second).size(), 1); // no window besides the box
        QCOMPARE(windowsOf(first).value(main), MainCaption);

        // While the refused copy's box is open it still holds the name.
        QVERIFY(type(main, QStringLiteral("alt+e")));
        QVERIFY(endedWithZero(first));
        QProcess &third = start(QStringLiteral("one"));
        const QString thirdBox = waitForWindow(third, RefusedCaption);
        QVERIFY2(!thirdBox.isEmpty(), "refused while a refused copy still shows its box");

        QVERIFY(type(box, QStringLiteral("Return")));
        QVERIFY(endedWithZero(second));
        QVERIFY(type(thirdBox, QStringLiteral("Return")));
        QVERIFY(endedWithZero(third));
    }

    void startsAgainAfterKill()
    {
        QProcess &killed = start(QStringLiteral("one"));
        QVERIFY(!waitForWindow(killed, MainCaption).isEmpty());
        killed.kill(); // SIGKILL: no clean-up of any kind
        QVERIFY(killed.waitForFinished(WaitMs));

        QProcess &next = start(QStringLiteral("two"));
        const QString main = waitForWindow(next, MainCaption);
        QVERIFY2(!main.isEmpty(), "the next start succeeds");
        QVERIFY(type(main, QStringLiteral("alt+e")));
        QVERIFY(endedWithZero(next));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
