#pragma once

#include <QStyledItemDelegate>

namespace lq {

// Draws grid lines between the cells of a report-style list, which QTreeView does not.
class GridItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace lq
