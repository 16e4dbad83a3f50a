/*
 * Maps each method and path to the right a user must hold (none for the today and history pages)
 * and the handler that answers. A path that both asks and acts is listed twice: GET shows the
 * confirmation (`scheduleDeleteAsk`, `scheduleClearAsk`, `userDeleteAsk`) and POST does the
 * change. Pausing and resuming need the settings right, not the schedule right.
 */
#include "web/pages/Pages.h"

namespace lq::web {

const QList<Route>& routes()
{
    // A function-local static, so the table is built once on first use, and that first build is
    // thread-safe under C++11.
    static const QList<Route> table{
        {"GET", "/", std::nullopt, todayPage},
        {"GET", "/history", std::nullopt, historyPage},
        {"POST", "/pause", Right::Settings, pauseSave},
        {"POST", "/resume", Right::Settings, pauseResume},
        {"GET", "/schedule", Right::Schedule, schedulePage},
        {"POST", "/schedule/save", Right::Schedule, scheduleSave},
        {"POST", "/schedule/edit", Right::Schedule, scheduleEdit},
        {"GET", "/schedule/delete", Right::Schedule, scheduleDeleteAsk},
        {"POST", "/schedule/toggle", Right::Schedule, scheduleToggle},
        {"POST", "/schedule/delete", Right::Schedule, scheduleDelete},
        {"GET", "/schedule/clear", Right::Schedule, scheduleClearAsk},
        {"POST", "/schedule/clear", Right::Schedule, scheduleClear},
        {"POST", "/schedule/ring", Right::Schedule, scheduleRing},
        {"GET", "/library", Right::Library, libraryPage},
        {"POST", "/library/upload", Right::Library, libraryUpload},
        {"POST", "/library/remove", Right::Library, libraryRemove},
        {"POST", "/library/prune", Right::Library, libraryPrune},
        {"GET", "/calendar", Right::Settings, calendarPage},
        {"POST", "/calendar/day", Right::Settings, calendarDay},
        {"POST", "/calendar/period/add", Right::Settings, calendarPeriodAdd},
        {"POST", "/calendar/period/delete", Right::Settings, calendarPeriodDelete},
        {"POST", "/calendar/import", Right::Settings, calendarImport},
        {"POST", "/calendar/makeup", Right::Settings, calendarMakeup},
        {"GET", "/settings", Right::Settings, settingsPage},
        {"POST", "/settings/holiday/save", Right::Settings, holidaySave},
        {"POST", "/settings/holiday/delete", Right::Settings, holidayDelete},
        {"POST", "/settings/shutdown", Right::Settings, shutdownSave},
        {"POST", "/settings/zone/save", Right::Settings, zoneSave},
        {"POST", "/settings/zone/remove", Right::Settings, zoneRemove},
        {"GET", "/users", Right::Users, usersPage},
        {"POST", "/users/save", Right::Users, userSave},
        {"GET", "/users/delete", Right::Users, userDeleteAsk},
        {"POST", "/users/delete", Right::Users, userDelete},
        {"GET", "/alarm", Right::Alarm, alarmAsk},
        {"POST", "/alarm/start", Right::Alarm, alarmStart},
        {"POST", "/alarm/stop", Right::Alarm, alarmStop},
    };
    // Handed out by reference. Callers share the one table and never copy it.
    return table;
}

} // namespace lq::web
