#include "ToolbarLook.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QStyledItemDelegate>

#include "core/text/Regional.h"

namespace
{

bool isSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',') || c == QChar(0xFF0C); // "，"
}

// The picker is drawn as an editable combo box; this style narrows its
// arrow button and lets the edit field reach to one pixel from the left
// edge, keeping the base style's top and bottom.
class PickerStyle final : public QProxyStyle
{
public:
    static constexpr int ArrowWidth = 13;
    static constexpr int SideFrame = 1;

    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        if (control != CC_ComboBox || (part != SC_ComboBoxArrow && part != SC_ComboBoxEditField))
            return QProxyStyle::subControlRect(control, option, part, widget);
        const QRect whole = option->rect;
        QRect rect;
        if (part == SC_ComboBoxArrow) {
            rect = QRect(whole.right() - ArrowWidth + 1, whole.top(), ArrowWidth, whole.height());
        } else {
            // The base style's field, mirrored back to left-to-right.
            const QRect base = visualRect(option->direction, whole,
                                          QProxyStyle::subControlRect(control, option, part, widget));
            rect = QRect(whole.left() + SideFrame, base.top(), whole.width() - ArrowWidth - SideFrame,
                         base.height());
        }
        return visualRect(option->direction, whole, rect);
    }
};

// List rows of one fixed height.
class FixedHeightDelegate final : public QStyledItemDelegate
{
public:
    FixedHeightDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

} // namespace

QString pickerDateFormat(const QString &longDateFormat)
{
    QString out;
    bool quoted = false;
    bool afterWeekday = false; // separators that follow a dropped weekday go too
    for (qsizetype i = 0; i < longDateFormat.size(); ++i) {
        const QChar c = longDateFormat.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            afterWeekday = false;
            out += c;
            continue;
        }
        if (!quoted && (c == QLatin1Char('d') || c == QLatin1Char('M'))) {
            qsizetype run = 1;
            while (i + run < longDateFormat.size() && longDateFormat.at(i + run) == c)
                ++run;
            i += run - 1;
            if (c == QLatin1Char('d') && run >= 3) {
                afterWeekday = true;
                continue;
            }
            out += (c == QLatin1Char('M') && run == 4) ? QStringLiteral("MMM") : QString(run, c);
            afterWeekday = false;
            continue;
        }
        if (!quoted && afterWeekday && isSeparator(c))
            continue;
        afterWeekday = false;
        out += c;
    }
    if (afterWeekday) { // the weekday came last: drop what set it apart
        while (!out.isEmpty() && isSeparator(out.back()))
            out.chop(1);
    }
    return out.isEmpty() ? longDateFormat : out;
}

void fitDatePicker(QDateEdit *picker)
{
    picker->setDisplayFormat(pickerDateFormat(regionalSettings().longDateFormat));
    // A fresh base style: the proxy owns its base, and the application's
    // style must stay the application's.
    QStyle *base = QStyleFactory::create(QApplication::style()->name());
    auto *style = new PickerStyle(base);
    style->setParent(picker->window()); // outlives the picker, which does not own its style
    picker->setStyle(style);
}

void setItemHeight(QComboBox *box, int height)
{
    // Styles that draw the list as a menu size its rows themselves; a plain
    // item delegate takes the height given.
    box->setItemDelegate(new FixedHeightDelegate(std::max(height, box->fontMetrics().height()), box));
}
