#include "platform/gui/TextRowItem.h"

#include <QAbstractItemModel>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace lq {

namespace {

// Kept by the stock item in the last column once the row first changes: the stock change
// notice covers the columns the item holds data for, so it then covers the whole row.
constexpr int kColumnsRole = Qt::UserRole + 0x7f00;

} // namespace

TextRowItem::TextRowItem(QStringList texts, int columns, int type)
    : QTreeWidgetItem(type), m_texts(std::move(texts)), m_columns(columns), m_made(true)
{
    if (m_texts.size() != columns)
        m_texts.resize(columns);
}

TextRowItem::TextRowItem(int columns, int type) : QTreeWidgetItem(type), m_columns(columns), m_made(false) {}

const QStringList& TextRowItem::texts() const
{
    if (!m_made) {
        m_made = true;
        m_texts = makeTexts();
        if (m_texts.size() != m_columns)
            m_texts.resize(m_columns);
    }
    return m_texts;
}

QVariant TextRowItem::data(int column, int role) const
{
    if (column >= 0 && column < m_columns) {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return texts().at(column);
        if (role == Qt::CheckStateRole && column == 0)
            return m_check < 0 ? QVariant() : QVariant::fromValue(Qt::CheckState(m_check));
    }
    return QTreeWidgetItem::data(column, role);
}

void TextRowItem::setData(int column, int role, const QVariant& value)
{
    if (column >= 0 && column < m_columns) {
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            const QString text = value.toString();
            if (texts().at(column) == text)
                return;
            m_texts[column] = text;
            rowChanged();
            return;
        }
        if (role == Qt::CheckStateRole && column == 0) {
            const qint8 state = value.isValid() ? qint8(value.toInt()) : qint8(-1);
            if (state == m_check)
                return;
            m_check = state;
            rowChanged();
            return;
        }
    }
    QTreeWidgetItem::setData(column, role, value);
}

void TextRowItem::rowChanged()
{
    if (!treeWidget())
        return; // not shown yet: nothing to repaint
    if (columnCount() < m_columns) {
        // Unannounced: the notice below is the one for this change.
        const QSignalBlocker quiet(treeWidget()->model());
        QTreeWidgetItem::setData(m_columns - 1, kColumnsRole, true);
    }
    emitDataChanged();
}

} // namespace lq
