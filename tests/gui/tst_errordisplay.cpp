/*
 * Tests how errors reach the user: errorDisplayText adds a final period to a message, handlers
 * connected through connectHandler or run by runHandler show what they throw in one message box,
 * fitCaption widens a box to fit its caption, and the GuardedApplication built in main catches
 * errors thrown from event handlers. MessageRecorder collects each box instead of showing it, so
 * every test compares its entries.
 */
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "ErrorDisplay.h"
#include "GuardedApplication.h"
#include "MessageBoxService.h"
#include "core/work/AppError.h"
#include "support/TestSupport.h"

namespace
{

// An object whose event handler raises an error, as a faulty handler would.
class Throwing final : public QObject
{
public:
    // Throws only for QEvent::User, so one sent event of that type triggers the error and every
    // other event still gets the normal QObject handling.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw AppError(QStringLiteral("处理失败"));
        return QObject::event(e);
    }
};

} // namespace

class TestErrorDisplay : public QObject
{
    Q_OBJECT
private slots:
    // Per these rows, a period is added only when the last character's code is above '.' (U+002E):
    // '/' (U+002F) and Chinese letters gain one, while '!', '-', a line break and '.' itself do
    // not, and an empty message stays empty.
    void finalPeriod_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Table not found"
                                << "Table not found.";
        QTest::newRow("chinese") << "连接失败"
                                 << "连接失败.";
        QTest::newRow("period") << "Done."
                                << "Done.";
        QTest::newRow("exclamation, below period") << "失败!"
                                                   << "失败!";
        QTest::newRow("hyphen, below period") << "a-"
                                              << "a-";
        QTest::newRow("slash, above period") << "a/"
                                             << "a/.";
        QTest::newRow("line break") << "line\n"
                                    << "line\n";
        QTest::newRow("empty") << ""
                               << "";
    }
    void finalPeriod()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorDisplayText(message), shown);
    }

    // Two handlers on one signal: the first throws, and the recorder must hold exactly one box
    // with the period added, the program's caption and Ok with an error icon, while the second
    // handler still runs.
    void handlerErrorIsShownAndContained()
    {
        MessageRecorder recorder;
        QPushButton button;
        bool after = false;
        connectHandler(&button, &QPushButton::clicked, &button,
                       [] { throw AppError(QStringLiteral("查询失败")); });
        connectHandler(&button, &QPushButton::clicked, &button, [&] { after = true; });
        button.click();
        QCOMPARE(recorder.all().size(), size_t(1));
        QCOMPARE(recorder.all()[0].text, QStringLiteral("查询失败."));
        QCOMPARE(recorder.all()[0].caption, QStringLiteral("Meridane"));
        QCOMPARE(recorder.all()[0].flags, mb::Ok | mb::IconError);
        QVERIFY(after); // the error stopped its own handler only
    }

    // A thrown value that is no exception class still yields exactly one message, with a generic
    // text and the period added.
    void nonStandardErrorIsShown()
    {
        MessageRecorder recorder;
        runHandler([] { throw 42; });
        QCOMPARE(recorder.all().size(), size_t(1));
        QCOMPARE(recorder.all()[0].text, QStringLiteral("未知错误."));
    }

    // A box is wide enough for its caption beside the title bar's buttons;
    // one whose text is wider keeps the width its text gives it.
    void boxShowsCaption_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("textWider");
        QTest::newRow("export done") << "导出成功！"
                                     << "提示：" << false;
        QTest::newRow("second copy") << "程序已经运行!"
                                     << "提示" << false;
        // Sixty copies of one wide character make the text wider than the caption needs, so
        // fitCaption must leave the width as the text set it.
        QTest::newRow("long text") << QString(60, QChar(0x8FDE)) << "提示：" << true;
    }
    // A fitted box is compared with an untouched one of the same text and caption, both shown so
    // their widths come from layout; for short texts the plain box must be narrower than
    // captionRoom, or the test would not prove that fitCaption widened anything.
    void boxShowsCaption()
    {
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(bool, textWider);
        QMessageBox plain(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
        QMessageBox fitted(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
        fitCaption(fitted);
        plain.show();
        fitted.show();
        QVERIFY(fitted.width() >= captionRoom(caption));
        if (textWider)
            QCOMPARE(fitted.width(), plain.width());
        else
            QVERIFY2(plain.width() < captionRoom(caption), "Qt sized the box by its text alone");
    }

    // sendEvent delivers at once through the application object, and the single recorded message
    // shows the throw from Throwing::event was caught and shown rather than escaping sendEvent.
    void applicationCatchesEventHandlerErrors()
    {
        MessageRecorder recorder;
        Throwing object;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&object, &event);
        QCOMPARE(recorder.all().size(), size_t(1));
        QCOMPARE(recorder.all()[0].text, QStringLiteral("处理失败."));
    }
};

// The program's own application object, so that its last net is tested too.
int main(int argc, char *argv[])
{
    // Must exist before qExec runs the slots, since widgets and message boxes need an application
    // object and this main takes the place of QTEST_MAIN.
    GuardedApplication app(argc, argv);
    TestErrorDisplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errordisplay.moc"
