#include "library/gui/LibraryTab.h"

#include "library/core/Library.h"
#include "library/gui/GridItemDelegate.h"
#include "platform/core/Error.h"
#include "platform/core/FileChooser.h"
#include "platform/core/Prompter.h"
#include "platform/gui/Guarded.h"
#include "platform/gui/TextRowItem.h"
#include "storage/ini/IniStore.h"
#include "ui_LibraryTab.h"

#include <QBrush>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

#include <memory>

namespace lq {

namespace {

constexpr int kLibraryColumns = 4;

using LibraryRows = std::shared_ptr<const QList<Library::Row>>;

// A row whose texts are all red (a missing or unreadable item) keeps that colour once for the
// row instead of once per column, and makes its texts when first shown: a large library builds
// a hundred thousand rows at a start.
class LibraryRowItem : public TextRowItem
{
public:
    LibraryRowItem(LibraryRows rows, int index)
        : TextRowItem(kLibraryColumns, UserType + 1), m_rows(std::move(rows)), m_index(index)
    {
    }

    QVariant data(int column, int role) const override
    {
        if (role == Qt::ForegroundRole && column >= 0 && column < kLibraryColumns && !m_rows->at(m_index).normal())
            return QBrush(QColor(255, 0, 0));
        return TextRowItem::data(column, role);
    }

protected:
    QStringList makeTexts() const override
    {
        const Library::Row& row = m_rows->at(m_index);
        return {row.number, row.name, row.status, row.type};
    }

private:
    LibraryRows m_rows; // the rows of the load that made this one, shared by all its rows
    int m_index;
};

// A write the file refused reports "Unable to write to <file>"; the store's reason (a read-only
// file, a full disk, the writers' lock not free) belongs in the same report. `reason` is asked
// only then: the library keeps it for an addition, the store for the count after a removal.
template <typename Fn, typename Reason> void runReported(Prompter& prompter, Reason&& reason, Fn&& fn)
{
    guarded(prompter, [&] {
        try {
            fn();
        } catch (const Error& e) {
            if (!e.message().startsWith(QStringLiteral("Unable to write to ")))
                throw;
            const QString why = reason();
            if (why.isEmpty() || e.message().contains(why))
                throw;
            throw Error(e.message() + QStringLiteral(": ") + why);
        }
    });
}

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
    const auto rows = std::make_shared<const QList<Library::Row>>(m_library.rows());
    QList<QTreeWidgetItem*> items;
    items.reserve(rows->size());
    for (int i = 0; i < rows->size(); ++i)
        items.append(new LibraryRowItem(rows, i));
    lv->addTopLevelItems(items);
    lv->verticalScrollBar()->setValue(scroll);
}

void LibraryTab::miAddFileClick()
{
    const QStringList files = m_chooser.openFiles(openFilter());
    if (files.isEmpty())
        return;
    runReported(m_prompter, [this] { return m_library.lastError(); }, [&] { m_library.addFiles(files); });
}

void LibraryTab::miAddDirectoryClick()
{
    const QString folder = m_chooser.chooseFolder(QStringLiteral("请选择一个目录"));
    if (folder.isEmpty())
        return;
    runReported(m_prompter, [this] { return m_library.lastError(); }, [&] { m_library.addFolder(folder); });
}

void LibraryTab::btnDelMusicClick()
{
    const QList<QTreeWidgetItem*> selected = m_ui->lvMusic->selectedItems();
    if (selected.isEmpty()) {
        m_prompter.showMainError(QStringLiteral("请选择要删除的音频文件！"));
        return;
    }
    const int index = m_ui->lvMusic->indexOfTopLevelItem(selected.first());
    runReported(m_prompter, ini::lastWriteError, [&] { m_library.removeRow(index); });
}

void LibraryTab::btnClearMusicClick()
{
    runReported(m_prompter, ini::lastWriteError, [&] { m_library.clear(); });
}

void LibraryTab::btn1Click()
{
    runReported(m_prompter, ini::lastWriteError, [&] { m_library.removeAbnormal(); });
}

} // namespace lq
