#pragma once
// The fixed cells of the record grids: a narrow row-indicator column that
// marks the current row with a small triangle, and the title row.
#include <QHeaderView>

class QTableView;

// A vertical header that shows no row numbers, only a triangle pointing at
// the current row, in a fixed narrow column.
class RowIndicatorHeader final : public QHeaderView
{
    Q_OBJECT
public:
    static constexpr int Width = 12;

    explicit RowIndicatorHeader(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// Gives the grid its row-indicator column, rows one line of text high, and
// its title row: the window's font, and a height of one line of text plus
// the vertical title margin.
void setUpGridHeaders(QTableView *grid);
