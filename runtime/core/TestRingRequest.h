#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lq::testring {

// A time key is a few characters, a timetable's name at most 64 characters of up to four bytes
// each; a longer line is not a request.
constexpr int kMaxKeyBytes = 64;
constexpr int kMaxTimetableBytes = 64 * 4;
constexpr int kMaxRequestBytes = kMaxKeyBytes + 1 + kMaxTimetableBytes;

// What one line of the test-ring link asks: the entry's time key and, after a tab, the
// timetable it is taken from. A tab never belongs to a key or to a timetable's name.
struct Request
{
    QString key;
    QString timetable; // empty: the timetable today rings

    // The line sent, without its line end: the key alone when no timetable is named, as a
    // ringer that knows no timetables reads it; empty when the request cannot be sent (an
    // empty or over-long key, a name refused by timetableProblem()).
    QByteArray line() const;
    // A received line, without its line end.
    static Request parse(const QByteArray& line);
};

// Why `name` cannot be asked for over the link, in words for the user; nullopt when it can: an
// empty name, the default timetable's, or one that Timetables::nameProblem() lets pass. Checked
// by both ends: the name goes into a file's path on the ringer's side.
std::optional<QString> timetableProblem(const QString& name);

QString noEntry();
QString noTimetable(const QString& name);

} // namespace lq::testring
