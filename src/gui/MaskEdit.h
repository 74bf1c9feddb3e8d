#pragma once
// A line edit with an input mask that keeps its input whole, as a masked
// edit field does: leaving it for another control after a change that
// leaves a required position empty beeps, keeps the focus and reports
// invalidInputText() through the general error display; Esc right after
// a change brings back the text from before the change and goes no
// further (so it does not close a dialog then).
#include <QLineEdit>

class MaskEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit MaskEdit(QWidget *parent = nullptr);

    static QString invalidInputText();
    // The text that Esc brings back: the text when the field last took the
    // focus from another control, or the program's latest setText().
    QString textBeforeChange() const { return before_; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refuseExit(Qt::FocusReason reason);
    void stopSwallowingPress();

    QString before_;
    bool refusing_ = false;
    bool swallowingPress_ = false;
};
