#pragma once
// The keyboard rule of the program's windows: Enter moves the focus to the
// next control in tab order (wrapping from the last to the first) and the
// focused control never receives the key.
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

// Character 13 (Enter): moves the focus on from the active control of
// `window` and sets `key` to 0. Any other character passes unchanged.
void EnterAsTab(QWidget *window, char16_t &key);

// Key preview of a window: each key press meant for one of the window's
// controls reaches `handler` as its character before the control sees it;
// setting the character to 0 swallows the key. Controls that act on Enter
// when the key goes down come first, as they would without the preview:
// a focused push button is pressed and keeps the focus (the key ends
// there); a grid moves its current cell as Tab does, then the handler runs.
// Popups (calendar, drop-down lists) and other windows are not watched.
class KeyPreview final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(char16_t &key)>;
    // Child of `window`; watches the application's events while it lives.
    KeyPreview(QWidget *window, Handler handler);
    ~KeyPreview() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
    Handler handler_;
    bool forwarding_ = false;
};
