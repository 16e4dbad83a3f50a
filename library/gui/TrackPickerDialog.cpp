/*
 * Lists the library entries of one kind, files or folders, read fresh from the music list for each
 * load, lets the user tick rows, and on confirm merges the ticked number=name lines into the
 * picked list. The radio buttons' toggled handlers reload the list and set the pick type.
 * selectFiles and selectFolders drive the same handlers from code, so DialogTrackPicker::pick sets
 * the kind before exec and reads pickResult after the dialog closes. m_pickOK turns true only in
 * the confirm handler; a reload or cancel clears it.
 */
#include "library/gui/TrackPickerDialog.h"

#include "library/core/LibraryFile.h"
#include "ui_TrackPickerDialog.h"

#include <QHash>
#include <QHeaderView>

namespace lq {

TrackPickerDialog::TrackPickerDialog(ProgramFolder folder, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TrackPickerDialog>()), m_folder(std::move(folder))
{
    m_ui->setupUi(this);
    // Fixed dialog frame with only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(419, 324);

    QHeaderView* header = m_ui->lvMusic->header();
    header->resizeSection(0, 50);
    header->resizeSection(1, 160);
    header->resizeSection(2, 200);

    connect(m_ui->rbFile, &QRadioButton::toggled, this, &TrackPickerDialog::rbFileClick);
    connect(m_ui->rbDirectory, &QRadioButton::toggled, this, &TrackPickerDialog::rbDirectoryClick);
    connect(m_ui->btn1, &QPushButton::clicked, this, &TrackPickerDialog::btn1Click);
    connect(m_ui->btn2, &QPushButton::clicked, this, &TrackPickerDialog::btn2Click);

    // No kind is selected yet, so the folder list shows.
    if (m_ui->rbFile->isChecked())
        loadFileList();
    else
        loadDirList();
}

TrackPickerDialog::~TrackPickerDialog() = default;

void TrackPickerDialog::selectFiles()
{
    m_ui->rbFile->setChecked(true);
}

void TrackPickerDialog::selectFolders()
{
    m_ui->rbDirectory->setChecked(true);
}

void TrackPickerDialog::rbFileClick(bool checked)
{
    // toggled fires both for the button losing the check and for the one gaining it; only the
    // gaining side acts, so a switch reloads once.
    if (!checked)
        return;
    loadFileList();
    setPickType(1);
}

void TrackPickerDialog::rbDirectoryClick(bool checked)
{
    if (!checked)
        return;
    loadDirList();
    setPickType(2);
}

void TrackPickerDialog::loadList(bool folders)
{
    m_ui->lvMusic->clear();
    // A reload drops any earlier confirm, so the OK flag stays true only when confirm came after
    // the last load.
    m_pickOK = false;
    QList<QTreeWidgetItem*> items;
    // Existence on disk is not tested: missing entries can be picked too.
    for (const LibraryEntry& e : readLibraryEntries(m_folder)) {
        // Keeps only the entries whose kind matches the list asked for; the same call serves both
        // lists.
        if (isFolderPath(e.path) != folders)
            continue;
        const QString name = folders ? folderNameOf(e.path) : fileNameOf(e.path);
        auto* item = new QTreeWidgetItem(QStringList{e.number, name, e.path});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        items.append(item);
    }
    m_ui->lvMusic->addTopLevelItems(items);
}

void TrackPickerDialog::btn1Click()
{
    // Ticked rows from top to bottom, each setting its number's line (a number met again
    // replaces its line in place; an empty name sets none). A hash of the line positions keeps
    // this linear.
    QStringList lines = m_picked.lines();
    // Maps the case-folded number of each line to its index in lines, so numbers differing only in
    // case count as one key.
    QHash<QString, qsizetype> at;
    // A removal shifts every later index, so the whole map is rebuilt after it; an append needs
    // only one new entry.
    const auto reindex = [&] {
        at.clear();
        for (qsizetype i = 0; i < lines.size(); ++i)
            at.insert(lines.at(i).left(lines.at(i).indexOf(u'=')).toCaseFolded(), i);
    };
    reindex();
    QTreeWidget* lv = m_ui->lvMusic;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lv->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const QString number = item->text(0);
        const QString name = item->text(1);
        const QString key = number.toCaseFolded();
        const auto found = at.constFind(key);
        // A ticked row with an empty name drops that number's existing line and adds nothing.
        if (name.isEmpty()) {
            if (found != at.constEnd()) {
                lines.removeAt(*found);
                reindex();
            }
            continue;
        }
        if (found != at.constEnd()) {
            // Replaces in place, keeping the order: ["3=a"] with ticked row 3 named "b" becomes
            // ["3=b"].
            lines[*found] = number + u'=' + name;
        } else {
            // The index is recorded before the append, so it equals the new line's position.
            at.insert(key, lines.size());
            lines.append(number + u'=' + name);
        }
    }
    m_picked = NameValueList(std::move(lines));
    m_pickOK = true;
    accept();
}

void TrackPickerDialog::btn2Click()
{
    m_pickOK = false;
    reject();
}

PickResult DialogTrackPicker::pick(int initialType)
{
    TrackPickerDialog dialog(m_folder, m_parent);
    // Type 1 selects files; any other value selects folders. Checking the button runs its toggled
    // handler, which loads the list and sets the type.
    if (initialType == 1)
        dialog.selectFiles();
    else
        dialog.selectFolders();
    dialog.exec();
    return dialog.pickResult();
}

} // namespace lq
