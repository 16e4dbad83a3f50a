/*
 * Builds a schedule tab over a temporary program folder, together with the real library, holiday
 * list and scheduler and a player on a fake device, all driven by a fixed clock, a scripted
 * prompter and a fake picker. Tests fill the library or the file first and then call makeTab,
 * which loads the library and reloads the scheduler before creating the tab and loading its list.
 * The helpers find children by object name and rows by their time key, and read the rows back as
 * text.
 */
#pragma once

// The schedule tab with its real neighbours (library, due check, player on a fake device) on a
// temporary program folder, and the helpers both schedule tab suites use.

#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/Scheduler.h"
#include "schedule/gui/ScheduleTab.h"
#include "storage/ini/IniStore.h"
#include "storage/files/ProgramFolder.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/FakeTrackPicker.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/Widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <memory>

namespace lq::test {

struct ScheduleTabEnv
{
    // Declared first because members are built in declaration order and the program folder is made
    // from this directory's path.
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    FakeClock clock{QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0))};
    ScriptedPrompter prompter;
    FakeTrackPicker picker;
    FakeMediaDevice device;
    Library library{folder};
    Player player{device};
    Holidays holidays{folder};
    Scheduler scheduler{clock, folder, player, holidays, library};
    // Held by pointer so tests can prepare the file and library before the tab exists. Declared
    // last, it is destroyed before the objects it was given.
    std::unique_ptr<ScheduleTab> tab;

    QString file() const { return folder.timeMusicList(); }

    void makeTab()
    {
        library.load();
        scheduler.reloadTimeList();
        // The scheduler is reloaded before the tab is built, so both start from the same file.
        tab = std::make_unique<ScheduleTab>(folder, clock, prompter, picker, library, scheduler);
        tab->loadTimeList();
    }

    template <typename T> T* child(const char* name) const { return lq::test::child<T>(tab.get(), name); }
    QTreeWidget* list() const { return child<QTreeWidget>("lvMusicTime"); }
    void click(const char* button) const { child<QAbstractButton>(button)->click(); }

    // The library number under which `path` was stored.
    QString numberOf(const QString& path) const
    {
        // Scans the library linearly for the path. qFatal ends the run if the path is missing, so
        // the return after it is never reached.
        const NameValueList& lib = library.musicLib();
        for (int i = 0; i < lib.count(); ++i)
            if (lib.valueAt(i) == path)
                return lib.nameAt(i);
        qFatal("path not in the library");
        return {};
    }

    // Stores an entry straight into the file, as an earlier run of the program left it.
    void storeEntry(const QString& key, const QString& time, const QString& params)
    {
        QVERIFY(ini::writeString(file(), QStringLiteral("Time"), key, time));
        // A null params string writes only the Time key, leaving an entry without TimeParams.
        if (!params.isNull())
            QVERIFY(ini::writeString(file(), QStringLiteral("TimeParams"), key, params));
    }

    QStringList rowTexts(int row) const
    {
        QStringList texts;
        const QTreeWidgetItem* item = list()->topLevelItem(row);
        for (int c = 0; c < list()->columnCount(); ++c)
            texts << item->text(c);
        return texts;
    }
    QStringList captions() const
    {
        QStringList keys;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            keys << list()->topLevelItem(i)->text(0);
        return keys;
    }
    QTreeWidgetItem* row(const QString& key) const
    {
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            if (list()->topLevelItem(i)->text(0) == key)
                return list()->topLevelItem(i);
        // Returns nullptr when no row has that key; callers use the result directly.
        return nullptr;
    }
};

} // namespace lq::test
