#include "GridHeaders.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>
#include <QTableView>

#include "UiFont.h"

namespace
{

// Space above and below the title text together.
constexpr int VerticalTitleMargin = 15;
// Space above and below a row's text together.
constexpr int RowMargin = 4;

} // namespace

RowIndicatorHeader::RowIndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setFixedWidth(Width);
}

QSize RowIndicatorHeader::sizeHint() const
{
    return {Width, QHeaderView::sizeHint().height()};
}

void RowIndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader option;
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    option.text.clear();
    option.icon = QIcon();
    painter->save();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();

    // The header shares the grid's selection model, and redraws the old and
    // the new current row's cells when the current row changes.
    const QItemSelectionModel *selection = selectionModel();
    if (!selection || selection->currentIndex().row() != logicalIndex)
        return;
    // A triangle pointing right, 4 pixels wide and 7 high, centred.
    const QPointF centre = QRectF(rect).center();
    QPainterPath triangle;
    triangle.moveTo(centre.x() - 2, centre.y() - 3.5);
    triangle.lineTo(centre.x() + 2, centre.y());
    triangle.lineTo(centre.x() - 2, centre.y() + 3.5);
    triangle.closeSubpath();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillPath(triangle, palette().color(QPalette::ButtonText));
    painter->restore();
}

void setUpGridHeaders(QTableView *grid)
{
    auto *rows = new RowIndicatorHeader(grid);
    // Rows one line of text high, as in a data grid, not the style's roomier default.
    const int rowHeight = grid->fontMetrics().height() + RowMargin;
    rows->setMinimumSectionSize(rowHeight);
    rows->setDefaultSectionSize(rowHeight);
    grid->setVerticalHeader(rows);
    QHeaderView *titles = grid->horizontalHeader();
    titles->setFont(uiFont());
    titles->setFixedHeight(titles->fontMetrics().height() + VerticalTitleMargin);
}
