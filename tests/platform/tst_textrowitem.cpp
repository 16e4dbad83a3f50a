// Rows that keep their texts and tick themselves must behave towards the view and its signals
// as stock rows do: what the user ticks is seen, and a change repaints the whole row.
#include "platform/gui/TextRowItem.h"

#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using namespace lq;

class TestTextRowItem : public QObject
{
    Q_OBJECT

    static constexpr int kColumns = 3;

    static TextRowItem* addRow(QTreeWidget& view, const QStringList& texts)
    {
        auto* item = new TextRowItem(texts, kColumns, QTreeWidgetItem::UserType);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        view.addTopLevelItem(item);
        return item;
    }

private slots:
    void textsReadAndWriteAsOnAnyItem()
    {
        QTreeWidget view;
        view.setColumnCount(kColumns);
        TextRowItem* item = addRow(view, {"8:00:00", "a.mp3"}); // fewer texts than columns
        QCOMPARE(item->text(0), QStringLiteral("8:00:00"));
        QCOMPARE(item->text(2), QString());
        const QModelIndex cell = view.model()->index(0, 1);
        QCOMPARE(cell.data().toString(), QStringLiteral("a.mp3"));

        QSignalSpy changed(&view, &QTreeWidget::itemChanged);
        item->setText(1, QStringLiteral("b.mp3"));
        QCOMPARE(cell.data().toString(), QStringLiteral("b.mp3"));
        QCOMPARE(changed.count(), 1);
        item->setText(1, QStringLiteral("b.mp3")); // the same text: no notice
        QCOMPARE(changed.count(), 1);

        // Roles the row does not keep itself are kept as by any item.
        item->setToolTip(2, QStringLiteral("tip"));
        QCOMPARE(item->toolTip(2), QStringLiteral("tip"));
        QCOMPARE(item->text(2), QString());
    }

    // A tick set through the model (as a click sets it, an int) and through the item.
    void tickFromViewAndItem()
    {
        QTreeWidget view;
        view.setColumnCount(kColumns);
        TextRowItem* item = addRow(view, {"8:00:00"});
        QVERIFY(!item->data(0, Qt::CheckStateRole).isValid());
        item->setCheckState(0, Qt::Checked);
        QCOMPARE(item->checkState(0), Qt::Checked);

        QSignalSpy changed(&view, &QTreeWidget::itemChanged);
        QVERIFY(view.model()->setData(view.model()->index(0, 0), int(Qt::Unchecked), Qt::CheckStateRole));
        QCOMPARE(item->checkState(0), Qt::Unchecked);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QTreeWidgetItem*>(), item);
        QCOMPARE(view.model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }

    // A change of one cell of a shown row is announced for every column of it, so a row
    // painted as a whole (a colour) is repainted as a whole.
    void changeCoversTheWholeRow()
    {
        QTreeWidget view;
        view.setColumnCount(kColumns);
        addRow(view, {"7:00:00"});
        TextRowItem* item = addRow(view, {"8:00:00"});
        QSignalSpy dataChanged(view.model(), &QAbstractItemModel::dataChanged);
        item->setText(1, QStringLiteral("x"));
        QVERIFY(!dataChanged.isEmpty());
        const auto last = dataChanged.last();
        QCOMPARE(last.at(0).toModelIndex().row(), 1);
        QCOMPARE(last.at(0).toModelIndex().column(), 0);
        QCOMPARE(last.at(1).toModelIndex().column(), kColumns - 1);
    }
};

QTEST_MAIN(TestTextRowItem)
#include "tst_textrowitem.moc"
