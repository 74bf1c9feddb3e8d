#include "MaskEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>

#include "ErrorDisplay.h"

namespace
{

// Focus moves from one control of the window to another; window
// activation, popups and access keys of buttons are no exit.
bool leavesForAnotherControl(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::MouseFocusReason || reason == Qt::OtherFocusReason;
}

} // namespace

MaskEdit::MaskEdit(QWidget *parent) : QLineEdit(parent)
{
    // A text the program puts in is the one Esc returns to.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!isModified())
            before_ = text();
    });
}

QString MaskEdit::invalidInputText()
{
    return QStringLiteral("Invalid input value.  Use escape key to abandon changes");
}

void MaskEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (!refusing_ && leavesForAnotherControl(event->reason())) {
        before_ = text();
        setModified(false);
    }
}

void MaskEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!refusing_ && leavesForAnotherControl(event->reason()) && isModified() && !hasAcceptableInput())
        refuseExit(event->reason());
}

void MaskEdit::refuseExit(Qt::FocusReason reason)
{
    QApplication::beep();
    {
        const QScopedValueRollback guard(refusing_, true);
        setFocus(Qt::OtherFocusReason);
    }
    // A click moved the focus away: the control clicked must not act on
    // that click (a button would close the dialog with the broken text).
    if (reason == Qt::MouseFocusReason && !swallowingPress_) {
        swallowingPress_ = true;
        qApp->installEventFilter(this);
    }
    // The message box waits until the focus change has run its course.
    QMetaObject::invokeMethod(
        this,
        [this] {
            stopSwallowingPress();
            showGeneralError(invalidInputText());
        },
        Qt::QueuedConnection);
}

void MaskEdit::stopSwallowingPress()
{
    if (swallowingPress_) {
        swallowingPress_ = false;
        qApp->removeEventFilter(this);
    }
}

bool MaskEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (swallowingPress_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        stopSwallowingPress();
        return true;
    }
    return QLineEdit::eventFilter(watched, event);
}

void MaskEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isModified()) {
        setText(before_);
        selectAll();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
