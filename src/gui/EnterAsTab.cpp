#include "EnterAsTab.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QWidget>

namespace
{

constexpr char16_t CarriageReturn = 13;

// QWidget::focusNextPrevChild is protected; naming it through a derived
// class gives a pointer to QWidget's own member, callable on any widget.
struct FocusAccess : QWidget {
    using QWidget::focusNextPrevChild;
};

void focusNextControl(QWidget *window)
{
    constexpr bool (QWidget::*next)(bool) = &FocusAccess::focusNextPrevChild;
    // The styles draw the focus frame only after a focus change by the
    // keyboard, which Qt marks for the Tab key alone: mark it for Enter too
    // (a mouse click clears it again, as after Tab).
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    (window->*next)(true);
    if (QWidget *focused = QApplication::focusWidget())
        focused->update();
}

bool isEnter(const QKeyEvent *key)
{
    constexpr auto chords = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & chords);
}

} // namespace

void EnterAsTab(QWidget *window, char16_t &key)
{
    if (key != CarriageReturn)
        return;
    focusNextControl(window);
    key = 0;
}

KeyPreview::KeyPreview(QWidget *window, Handler handler)
    : QObject(window), window_(window), handler_(std::move(handler))
{
    qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || forwarding_ || !watched->isWidgetType())
        return false;
    auto *target = static_cast<QWidget *>(watched);
    // Only the first delivery, to the focused control; a key that the
    // control ignores travels on to its parents without a second look.
    QWidget *focused = QApplication::focusWidget();
    if (target->window() != window_ || target != (focused ? focused : window_))
        return false;

    auto *key = static_cast<QKeyEvent *>(event);
    char16_t character = 0;
    if (isEnter(key)) {
        character = CarriageReturn;
        if (auto *button = qobject_cast<QPushButton *>(target)) {
            button->click();
            return true;
        }
        if (auto *grid = qobject_cast<QAbstractItemView *>(target); grid && grid->tabKeyNavigation()) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            {
                const QScopedValueRollback guard(forwarding_, true);
                QCoreApplication::sendEvent(grid, &tab);
            }
            if (QApplication::focusWidget() != grid)
                return true; // Tab found no further cell and left the grid itself.
        }
    } else if (!key->text().isEmpty()) {
        character = key->text().front().unicode();
    } else {
        return false; // not a character key
    }
    handler_(character);
    return character == 0;
}
