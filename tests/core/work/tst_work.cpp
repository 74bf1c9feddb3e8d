#include <QTest>
#include <atomic>

#include "core/work/AppError.h"
#include "core/work/Work.h"

// The process-wide Ctrl+C state cannot be reset: the test that sets it is
// the last of this program.
class TestWork : public QObject
{
    Q_OBJECT

private slots:
    void stopRunsWhileArmed()
    {
        Progress progress;
        int stops = 0;
        progress.cancel();
        {
            const Progress::Stopper stop(&progress, [&] { ++stops; });
            QCOMPARE(stops, 1); // armed after the cancel: at once
            progress.cancel();
        }
        QCOMPARE(stops, 1);
        progress.cancel();
        QCOMPARE(stops, 1);
    }

    // Work side by side (queries on threads of their own) has a stopper
    // each: a cancel stops every one alive, whichever ended first.
    void stoppersSideBySideAllRun()
    {
        Progress progress;
        int first = 0, second = 0, third = 0;
        const Progress::Stopper a(&progress, [&] { ++first; });
        {
            const Progress::Stopper b(&progress, [&] { ++second; });
            const Progress::Stopper c(&progress, [&] { ++third; });
        }
        const Progress::Stopper d(&progress, [&] { ++third; });
        progress.cancel();
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
        QCOMPARE(third, 1);
    }

    // A Ctrl+C is turned into cancel() at the waiting thread's next tick;
    // work that ends on it before that tick (its check throws at once)
    // leaves the stopper's scope, and the stop must have run all the same:
    // it is what gives up a connection whose server never lets go.
    void interruptBeforeTickStillStops()
    {
        Progress progress;
        std::atomic<int> stops{0};
        {
            const Progress::Stopper stop(&progress, [&] { ++stops; });
            QVERIFY(Progress::interruptFromSignal());
            QVERIFY_THROWS_EXCEPTION(Cancelled, progress.check());
            QCOMPARE(stops.load(), 0);
        }
        QCOMPARE(stops.load(), 1);
        // The tick that comes later runs nothing more.
        progress.cancel();
        QCOMPARE(stops.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWork)
#include "tst_work.moc"
