#pragma once
// The window's long work: while "汇总" or "导出" runs on the work thread the
// window keeps painting but takes no input (no second command can start),
// and when the work has not ended after half a second a small modal dialog
// shows what is being read and how far, with the button "取消".
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include "core/work/Work.h"

class QLabel;
class QPushButton;

class ProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget *parent, Progress &progress);
    // Shows the progress as it stands now.
    void refresh();

    QLabel *label = nullptr;
    QPushButton *cancelButton = nullptr;

protected:
    // Esc and the close box stop the work, as "取消" does.
    void reject() override;

private:
    void cancelWork();
    Progress &progress_;
};

// While it lives: the long work of a window's command.
class WindowWork : public QObject, public EventLoopWaiter
{
    Q_OBJECT
public:
    // How long the work runs before the dialog shows.
    static constexpr int DialogDelayMs = 500;

    explicit WindowWork(QWidget *window);
    ~WindowWork() override;

    Progress &progress() { return work_.progress(); }
    // The dialog, once it shows; nullptr before.
    ProgressDialog *dialog() const { return dialog_; }
    // Takes the dialog away for good (a message is about to show).
    void hideDialog();

    // The window's work in force, or nullptr.
    static WindowWork *current();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void tick() override;

private:
    QWidget *window_;
    Work work_;
    QElapsedTimer clock_;
    QPointer<ProgressDialog> dialog_;
    bool dialogDone_ = false;
    bool closeRequested_ = false;
    WindowWork *previous_;
};
