#pragma once

#include "library/core/Library.h"
#include "storage/ini/NameValueList.h"
#include "storage/files/ProgramFolder.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TrackPickerDialog;
}

namespace lq {

// The track picker: lists the library's file entries or its folder entries straight from
// TimeMusicList.ini (not from the loaded library map), the user ticks entries and confirms.
// Changes no file. The results are read after the dialog closes.
class TrackPickerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TrackPickerDialog(ProgramFolder folder, QWidget* parent = nullptr);
    ~TrackPickerDialog() override;

    // Selecting a kind from code acts as the user's click: the list reloads (when the
    // selection changes) and the pick type follows.
    void selectFiles();
    void selectFolders();

    // True exactly when closed with "&确定".
    bool pickOK() const { return m_pickOK; }
    // 1 file entries, 2 folder entries, 0 when no kind was selected since creation.
    int pickType() const { return m_pickType; }
    // number=name of the ticked rows, in list order.
    const NameValueList& picked() const { return m_picked; }
    PickResult pickResult() const { return {m_pickOK, m_pickType, m_picked}; }

private:
    void rbFileClick(bool checked);
    void rbDirectoryClick(bool checked);
    void btn1Click();
    void btn2Click();
    void loadFileList() { loadList(false); }
    void loadDirList() { loadList(true); }
    void loadList(bool folders);
    void setPickType(int type) { m_pickType = type; }

    std::unique_ptr<Ui::TrackPickerDialog> m_ui;
    ProgramFolder m_folder;
    bool m_pickOK = false;
    int m_pickType = 0;
    NameValueList m_picked;
};

// The picker as the schedule editor uses it: one modal dialog per call.
class DialogTrackPicker final : public TrackPicker
{
public:
    DialogTrackPicker(ProgramFolder folder, QWidget* parent) : m_folder(std::move(folder)), m_parent(parent)
    {
    }
    PickResult pick(int initialType) override;

private:
    ProgramFolder m_folder;
    QWidget* m_parent;
};

} // namespace lq
