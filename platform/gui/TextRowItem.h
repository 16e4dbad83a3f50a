#pragma once

#include <QStringList>
#include <QTreeWidgetItem>
#include <QVariant>

namespace lq {

// A row of a long list view that keeps its column texts and its tick in plain members. The
// stock item keeps a variant per text and a list per role, several allocations per row; a
// start with tens of thousands of schedule or library rows spent most of its time there.
// Texts, tick and every other role read and write as on any item, and a change repaints the
// whole row.
class TextRowItem : public QTreeWidgetItem
{
public:
    TextRowItem(QStringList texts, int columns, int type);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

protected:
    // Tells the view that the row changed: every column is repainted.
    void rowChanged();

private:
    QStringList m_texts;
    int m_columns;
    qint8 m_check = -1; // the tick of column 0 as a Qt::CheckState; -1 while none was set
};

} // namespace lq
