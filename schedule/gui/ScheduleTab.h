#pragma once

#include "schedule/core/EntryRules.h"
#include "schedule/core/ScheduleFile.h"
#include "storage/ini/NameValueList.h"
#include "storage/files/ProgramFolder.h"

#include <QColor>
#include <QList>
#include <QWidget>
#include <memory>

class QCheckBox;
class QSpinBox;
class QToolButton;
class QTreeWidgetItem;

namespace Ui {
class ScheduleTab;
}

namespace lq {

class Clock;
class Prompter;
class TrackPicker;
class Library;
class Scheduler;
class TimetableBar;

// The tab "定时时间列表": the timetable chooser, the schedule list view (one row per stored
// entry of the chosen timetable, ticked when the entry is enabled, coloured by state) and the
// editor below it that saves, deletes and clears entries. Every change to TimeMusicList.ini or a
// timetable's file is handed to the due check at once.
class ScheduleTab : public QWidget
{
    Q_OBJECT
public:
    ScheduleTab(ProgramFolder folder, Clock& clock, Prompter& prompter, TrackPicker& picker,
                const Library& library, Scheduler& scheduler, QWidget* parent = nullptr);
    ~ScheduleTab() override;

    // Rebuilds the list view from the stored entries and their parameter lines (the start-up
    // loader; the library must be loaded first, the track names come from it). Also after the
    // file changed while the program runs: selection, current row, scroll position and the
    // editor's fields stay as they are.
    void loadTimeList();

    // The timetable the list and the editor act on (calendar::defaultTimetable() by default).
    QString timetable() const;

    // The play-day parameter of the kind chosen in the editor.
    QString playDateParams() const;

    // The zones and volume the editor gives a saved entry (none ticked: every zone).
    EntryRouting routing() const;

    // The editor's picked tracks (number=name) and their kind (1 files, 2 folder).
    const NameValueList& selMusic() const { return m_selMusic; }
    int selMusicType() const { return m_selMusicType; }

    static QColor disabledRowColour() { return QColor(128, 128, 128); }
    static QColor playingRowColour() { return QColor(0, 128, 0); }
    static QColor normalRowColour() { return QColor(255, 255, 255); }

    // How long a change waits for another program's hold of the writers' lock before the tab
    // reports it busy.
    static constexpr int kLockWaitMs = 750;
    // Where the entry's zones and volume are set, under its tracks: the page ends some 20 px
    // above the designed bottom of the controls beside it (the window's 543 less the tabs).
    static constexpr int kRoutingRowTop = 494;

Q_SIGNALS:
    // "试听" on a row: the entry stored under `key` in `timetable` should play now.
    void testRingRequested(const QString& key, const QString& timetable);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void cbbPlayDateChange(int index);
    void btnMusicAddClick();
    void btnMusicDelClick();
    void btnMusicClearClick();
    void btnSaveClick();
    void btn2Click();
    void btnClearTimeClick();
    void lvMusicTimeItemChanged(QTreeWidgetItem* item, int column);

    // The zone chooser and the volume below the play-day settings.
    void setUpRouting();
    // The zone chooser's menu: 全部, the zones Config.ini defines now, and any zone still ticked
    // that is no longer defined (so that it can be unticked).
    void fillZoneMenu();
    void zoneToggled(const QString& name, bool on);
    void showZones();
    // False, and the user told which, when a ticked zone is no longer defined.
    bool zonesStillDefined();

    // The entry as the editor's controls hold it.
    EntryDraft draft() const;
    void showRefusal(const Refusal& refusal);

    void onPlayingTimeChanged();
    // The chooser chose another timetable: the list and the editor's writes follow it.
    void onTimetableChosen(const QString& name);
    // The key painted as playing: the due check's, when the chosen timetable is the one that
    // rings today; nothing otherwise (the same time may be another timetable's entry).
    QString playingKeyShown() const;
    void onTemporaryEntryFinished(const QString& key);

    QTreeWidgetItem* newRow(const QStringList& texts = {}) const;
    void fillRow(QTreeWidgetItem* item, const QStringList& texts, bool enabled);
    void setRowEnabled(QTreeWidgetItem* item, bool enabled);
    void paintRow(QTreeWidgetItem* item, const QString& playingKey);
    void paintRows();
    // A write did not reach the disk: tell the user and show what the file now holds.
    void reportWriteFailure();
    // After a write: the due check loads the file, and the rows follow where they differ.
    void followFile();

    std::unique_ptr<Ui::ScheduleTab> m_ui;
    ProgramFolder m_folder;
    Clock& m_clock;
    Prompter& m_prompter;
    TrackPicker& m_picker;
    const Library& m_library;
    Scheduler& m_scheduler;
    TimetableBar* m_bar = nullptr;
    ScheduleFile m_file; // the chosen timetable's

    QToolButton* m_zonesButton = nullptr; // btnZones
    QSpinBox* m_volume = nullptr;         // spnVolume
    QStringList m_zones;                  // ticked zones; none: every zone

    QList<QCheckBox*> m_weekBoxes; // chkPlayDateWeek1 … chkPlayDateWeek7
    QList<QCheckBox*> m_dayBoxes;  // the items "1" … "31" of chkgWorkDay

    NameValueList m_selMusic; // slSelMusic
    int m_selMusicType = 1;   // iSelMusicType
    // Set while the view is filled or repainted from code, so that only the user's own tick
    // changes are written to the file.
    bool m_updating = false;
};

} // namespace lq
