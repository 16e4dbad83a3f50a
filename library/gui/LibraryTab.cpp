#include "library/gui/LibraryTab.h"

#include "library/core/Library.h"
#include "library/gui/GridItemDelegate.h"
#include "platform/core/FileChooser.h"
#include "platform/core/Prompter.h"
#include "platform/gui/Guarded.h"
#include "platform/gui/TextRowItem.h"
#include "ui_LibraryTab.h"

#include <QBrush>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

namespace lq {

namespace {

constexpr int kLibraryColumns = 4;

// A row whose texts are all red (a missing or unreadable item) keeps that colour once for the
// row instead of once per column: a large library builds a hundred thousand rows at a start.
class LibraryRowItem : public TextRowItem
{
public:
    LibraryRowItem(QStringList texts, bool red) : TextRowItem(std::move(texts), kLibraryColumns, UserType + 1), m_red(red)
    {
    }

    QVariant data(int column, int role) const override
    {
        if (m_red && role == Qt::ForegroundRole && column >= 0 && column < kLibraryColumns)
            return QBrush(QColor(255, 0, 0));
        return TextRowItem::data(column, role);
    }

private:
    bool m_red;
};

} // namespace

LibraryTab::LibraryTab(Library& library, Prompter& prompter, FileChooser& chooser, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::LibraryTab>()), m_library(library), m_prompter(prompter),
      m_chooser(chooser)
{
    m_ui->setupUi(this);

    QHeaderView* header = m_ui->lvMusic->header();
    header->setSectionsMovable(false);
    header->resizeSection(0, 50);
    header->resizeSection(1, 220);
    header->resizeSection(2, 200);
    header->resizeSection(3, 80);
    m_ui->lvMusic->setItemDelegate(new GridItemDelegate(m_ui->lvMusic));

    m_pmLibAdd = new QMenu(this);
    m_pmLibAdd->setObjectName(QStringLiteral("pmLibAdd"));
    QAction* miAddFile = m_pmLibAdd->addAction(QStringLiteral("添加文件"));
    miAddFile->setObjectName(QStringLiteral("miAddFile"));
    QAction* miAddDirectory = m_pmLibAdd->addAction(QStringLiteral("添加文件夹"));
    miAddDirectory->setObjectName(QStringLiteral("miAddDirectory"));
    m_ui->btnAddMusic->setMenu(m_pmLibAdd);

    connect(miAddFile, &QAction::triggered, this, &LibraryTab::miAddFileClick);
    connect(miAddDirectory, &QAction::triggered, this, &LibraryTab::miAddDirectoryClick);
    connect(m_ui->btnDelMusic, &QPushButton::clicked, this, &LibraryTab::btnDelMusicClick);
    connect(m_ui->btnClearMusic, &QPushButton::clicked, this, &LibraryTab::btnClearMusicClick);
    connect(m_ui->btn1, &QPushButton::clicked, this, &LibraryTab::btn1Click);
    connect(m_ui->btnSetLibPassword, &QPushButton::clicked, this, &LibraryTab::libPasswordRequested);
    connect(&m_library, &Library::changed, this, &LibraryTab::fillRows);

    fillRows();
}

LibraryTab::~LibraryTab() = default;

void LibraryTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Docked to the top of the page at its designed height.
    m_ui->lvMusic->setGeometry(0, 0, width(), 417);
}

void LibraryTab::fillRows()
{
    QTreeWidget* lv = m_ui->lvMusic;
    const int scroll = lv->verticalScrollBar()->value();
    lv->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(m_library.rows().size());
    for (const Library::Row& row : m_library.rows())
        items.append(new LibraryRowItem(QStringList{row.number, row.name, row.status, row.type}, !row.normal()));
    lv->addTopLevelItems(items);
    lv->verticalScrollBar()->setValue(scroll);
}

void LibraryTab::miAddFileClick()
{
    const QStringList files = m_chooser.openFiles(openFilter());
    if (files.isEmpty())
        return;
    guarded(m_prompter, [&] { m_library.addFiles(files); });
}

void LibraryTab::miAddDirectoryClick()
{
    const QString folder = m_chooser.chooseFolder(QStringLiteral("请选择一个目录"));
    if (folder.isEmpty())
        return;
    guarded(m_prompter, [&] { m_library.addFolder(folder); });
}

void LibraryTab::btnDelMusicClick()
{
    const QList<QTreeWidgetItem*> selected = m_ui->lvMusic->selectedItems();
    if (selected.isEmpty()) {
        m_prompter.showMainError(QStringLiteral("请选择要删除的音频文件！"));
        return;
    }
    const int index = m_ui->lvMusic->indexOfTopLevelItem(selected.first());
    guarded(m_prompter, [&] { m_library.removeRow(index); });
}

void LibraryTab::btnClearMusicClick()
{
    guarded(m_prompter, [&] { m_library.clear(); });
}

void LibraryTab::btn1Click()
{
    guarded(m_prompter, [&] { m_library.removeAbnormal(); });
}

} // namespace lq
