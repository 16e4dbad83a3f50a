#pragma once

#include "storage/ini/NameValueList.h"
#include "storage/files/ProgramFolder.h"

#include <QDate>
#include <QDateTime>
#include <QObject>

namespace lq {

// Holiday periods: section "Holiday" of Config.ini, begin "m-d" = end "m-d", every year.
class Holidays : public QObject
{
    Q_OBJECT
public:
    explicit Holidays(ProgramFolder folder, QObject* parent = nullptr);

    // Refills the list from the file (slHoliday).
    void reload();
    const NameValueList& list() const { return m_list; }
    // Section "Holiday" as it is in the file now, without touching the list.
    NameValueList readFile() const;

    // Stores the period of the two days' months and days (the years are ignored), then
    // reloads. False when the file could not be written.
    bool save(const QDate& begin, const QDate& end);
    // Removes the period that begins on `beginText` ("m-d"), then reloads.
    bool remove(const QString& beginText);

    // Whether `moment` lies inside a period. Periods cover their first and last days whole;
    // an end before the begin runs over New Year; 2-29 counts as 2-28 outside leap years.
    bool contains(const QDateTime& moment) const { return contains(m_list, moment); }
    // The same for a list of periods (a copy taken for planning on another thread).
    static bool contains(const NameValueList& periods, const QDateTime& moment);

    static QString dayText(const QDate& date); // "m-d" without leading zeros
    QString configFile() const { return m_folder.config(); }

Q_SIGNALS:
    void changed();

private:
    ProgramFolder m_folder;
    NameValueList m_list;
};

// The stored working week (section "Week" of Config.ini); nothing else reads it.
class WorkWeek
{
public:
    explicit WorkWeek(ProgramFolder folder);
    // Day 1 Monday … 7 Sunday: whether the stored value is "1" (Saturday read as "SaturDay").
    bool isWorkingDay(int day) const;
    // Writes "1" or "0" under the day's written key ("Monday" … "Saturday", "Sunday"), unless
    // the file holds that already. False when the file refused it (ini::lastWriteError()).
    bool setWorkingDay(int day, bool on);
    QString configFile() const { return m_folder.config(); }
    static QString writtenKey(int day);
    static QString readKey(int day);
    static QString defaultValue(int day);
    // The day (1 … 7) whose written key this is, ignoring letter case; 0 for none.
    static int dayOfKey(const QString& key);

private:
    ProgramFolder m_folder;
};

} // namespace lq
