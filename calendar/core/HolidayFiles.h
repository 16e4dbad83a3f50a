#pragma once

#include "calendar/core/ImportedDay.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QStringList>

namespace lq::calendar {

// Several holiday files read for one import (the companion's `calendar import` and the
// windows' "导入节假日…" alike): every file is read before anything is stored, and one broken
// file stores nothing of any.
struct HolidayFilesRead
{
    QMap<QDate, ImportedDay> days;
    QList<int> years;     // every year the files speak for: their imported days are replaced
    QStringList problems; // "FILE: line N: TEXT"; any problem: nothing is to be stored
    QStringList done;     // per file: "FILE <TAB> days <TAB> years"

    bool isGood() const { return problems.isEmpty() && !years.isEmpty(); }
};

HolidayFilesRead readHolidayFiles(const QStringList& paths);
// One more file's contents (an upload, say) added to `read`; `name` names it in messages.
void addHolidayFile(HolidayFilesRead& read, const QString& name, const QByteArray& bytes);

} // namespace lq::calendar
