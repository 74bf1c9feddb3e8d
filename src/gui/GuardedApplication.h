#pragma once
// The application object of the window program. Handlers are connected
// through connectHandler, which shows their errors; this is the last net
// for an error raised in any other event handler, so that none reaches
// Qt's event loop.
#include <QApplication>

class GuardedApplication final : public QApplication
{
    Q_OBJECT
public:
    GuardedApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
