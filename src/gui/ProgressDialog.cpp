/*
 * Keeps a window busy while a command's work runs. A WindowWork hooks every event of the
 * application for as long as it lives. It swallows input aimed at its window and turns a close of
 * that window into a cancel, while paint events still pass. On each tick it creates a
 * ProgressDialog once DialogDelayMs have passed, unless hideDialog came first. Nested WindowWorks
 * form a stack through previous_.
 */
#include "ProgressDialog.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ErrorDisplay.h"

ProgressDialog::ProgressDialog(QWidget *parent, Progress &progress) : QDialog(parent), progress_(progress)
{
    setObjectName(QStringLiteral("ProgressDialog"));
    setWindowTitle(applicationTitle());
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    label = new QLabel(this);
    label->setMinimumWidth(300);
    auto *bar = new QProgressBar(this);
    bar->setRange(0, 0); // busy: how many rows will come is not known
    bar->setTextVisible(false);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    connect(cancelButton, &QPushButton::clicked, this, &ProgressDialog::cancelWork);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addLayout(buttons);
    refresh();
}

void ProgressDialog::refresh()
{
    // Once cancelled, the label keeps saying so; fresh progress text no longer replaces it.
    label->setText(progress_.cancelled() ? QStringLiteral("正在取消……") : progress_.text());
}

void ProgressDialog::reject()
{
    // QDialog::reject is not called, so the dialog stays up until the work itself ends.
    cancelWork();
}

void ProgressDialog::cancelWork()
{
    progress_.cancel();
    // Only one cancel can be asked for; the button stays off from then on.
    cancelButton->setEnabled(false);
    refresh();
}

namespace
{
WindowWork *windowWorkInForce = nullptr;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}
} // namespace

WindowWork::WindowWork(QWidget *window) : window_(window), work_(this), previous_(windowWorkInForce)
{
    // The outer WindowWork is restored in the destructor, so nested ones must end in reverse
    // order.
    windowWorkInForce = this;
    clock_.start();
    qApp->installEventFilter(this);
}

WindowWork::~WindowWork()
{
    qApp->removeEventFilter(this);
    // dialog_ is a QPointer, so it reads null if the dialog was already destroyed with its parent.
    delete dialog_;
    windowWorkInForce = previous_;
    // A close asked for meanwhile stopped the work; now the window closes.
    if (closeRequested_)
        QTimer::singleShot(0, window_, &QWidget::close);
}

WindowWork *WindowWork::current()
{
    return windowWorkInForce;
}

void WindowWork::hideDialog()
{
    dialogDone_ = true;
    if (dialog_)
        dialog_->hide();
}

bool WindowWork::eventFilter(QObject *watched, QEvent *event)
{
    // The close is refused for now; the destructor closes the window once the work has stopped.
    if (event->type() == QEvent::Close && watched == window_) {
        closeRequested_ = true;
        progress().cancel();
        event->ignore();
        return true;
    }
    // Only widgets inside this window are blocked, so the progress dialog, a window of its own,
    // still takes clicks.
    if (isInput(event->type()) && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == window_)
        return true;
    return QObject::eventFilter(watched, event);
}

void WindowWork::tick()
{
    // dialogDone_ keeps a dialog taken away by hideDialog from coming back.
    if (!dialog_ && !dialogDone_ && clock_.elapsed() >= DialogDelayMs) {
        dialog_ = new ProgressDialog(window_, progress());
        dialog_->show();
    }
    if (dialog_)
        dialog_->refresh();
}
