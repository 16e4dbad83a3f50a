#pragma once

#include "runtime/core/TestRingRequest.h"
#include "storage/files/ProgramFolder.h"

#include <QString>

namespace lq {

// How another program of the same user (the web console) asks the running ringer of a data
// folder for a test ring: a local socket in the user's runtime folder, named from the data
// folder, one line each way. The ringer plays the entry between its bells with its own player,
// so a test ring never sounds beside a bell.
//
// The request is the entry's time key, and after a tab the timetable's name when one is named;
// the answer is "ok" or "no" and the reason, in a line. Only the names cross: the ringer reads
// the entry from its own data folder, and takes a timetable's name from the link only when it
// could name a timetable (the name becomes part of a file's path).

// The socket's path: in the runtime folder (private to the user), with a name that stands for
// the data folder's canonical path, so two ringers of two folders never meet.
QString testRingSocketPath(const ProgramFolder& folder);

// Asks the ringer of `folder` to play the entry `key` of `timetable` now (an empty name: of the
// timetable today rings), waiting at most `timeoutMs` in all. Empty when it started; else why
// not, in words for the user: no ringer running, a bell playing or due before the test ring
// would end, a test ring playing, no such timetable or entry.
QString askTestRing(const ProgramFolder& folder, const QString& key, const QString& timetable,
                    int timeoutMs = 10'000);
inline QString askTestRing(const ProgramFolder& folder, const QString& key, int timeoutMs = 10'000)
{
    return askTestRing(folder, key, QString(), timeoutMs);
}

namespace testring {
constexpr int kMaxAnswerBytes = 1024;
QString noRinger();
} // namespace testring

} // namespace lq
