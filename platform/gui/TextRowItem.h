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
//
// A row may also make its texts only when they are first read or written (makeTexts()): a
// list of tens of thousands of rows then builds the texts of the rows that are shown.
class TextRowItem : public QTreeWidgetItem
{
public:
    // A row with these texts (fewer than `columns` leave the rest empty).
    TextRowItem(QStringList texts, int columns, int type);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

protected:
    // A row whose texts come from makeTexts().
    TextRowItem(int columns, int type);
    // The texts of a row made when first needed; called at most once.
    virtual QStringList makeTexts() const { return {}; }
    bool textsMade() const { return m_made; }
    // Tells the view that the row changed: every column is repainted.
    void rowChanged();

private:
    const QStringList& texts() const;

    mutable QStringList m_texts;
    int m_columns;
    mutable bool m_made;
    qint8 m_check = -1; // the tick of column 0 as a Qt::CheckState; -1 while none was set
};

} // namespace lq
