#pragma once

#include "web/server/Context.h"

namespace lq::web {

// The console's pages and actions, one function per route.
void todayPage(Ctx& c);
void historyPage(Ctx& c);
// Holding the bells back and letting them ring again (the settings right).
void pauseSave(Ctx& c);
void pauseResume(Ctx& c);

void schedulePage(Ctx& c);
void scheduleSave(Ctx& c);
// The track list's buttons: the editor again with the list changed, nothing stored.
void scheduleEdit(Ctx& c);
// The question before a delete; the answer posts to the delete itself.
void scheduleDeleteAsk(Ctx& c);
void scheduleToggle(Ctx& c);
void scheduleDelete(Ctx& c);
// The question before the chosen timetable is emptied; the answer posts to the clear itself.
void scheduleClearAsk(Ctx& c);
void scheduleClear(Ctx& c);
void scheduleRing(Ctx& c);

void libraryPage(Ctx& c);
void libraryUpload(Ctx& c);
void libraryRemove(Ctx& c);
void libraryPrune(Ctx& c);

// The school calendar (the settings right): the month, and its edits.
void calendarPage(Ctx& c);
void calendarDay(Ctx& c);
void calendarPeriodAdd(Ctx& c);
void calendarPeriodDelete(Ctx& c);
void calendarImport(Ctx& c);
void calendarMakeup(Ctx& c);

void settingsPage(Ctx& c);
void holidaySave(Ctx& c);
void holidayDelete(Ctx& c);
void shutdownSave(Ctx& c);
// The zones, on the settings page: what it shows of them, and their changes.
View zonesView(const ProgramFolder& folder);
// The players of the zones' Snapcast outputs (read through the console's shared reading, outside
// the data lock: the servers answer over the network) into the zones' view.
void addSnapcastPlayers(Ctx& c, View& zones, const QStringList& outputs);
void zoneSave(Ctx& c);
void zoneRemove(Ctx& c);

void usersPage(Ctx& c);
void userSave(Ctx& c);
void userDeleteAsk(Ctx& c);
void userDelete(Ctx& c);

// The alarm: the question before a start, the start and the stop (the alarm right).
void alarmAsk(Ctx& c);
void alarmStart(Ctx& c);
void alarmStop(Ctx& c);

struct Route
{
    const char* method; // "GET" or "POST"
    const char* path;
    std::optional<Right> right; // none: any logged-in account
    void (*handler)(Ctx&);
};
// Every route that needs a session; the login page, the style sheet and the login itself are
// the only others.
const QList<Route>& routes();

} // namespace lq::web
