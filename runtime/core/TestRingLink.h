#pragma once

#include "storage/files/ProgramFolder.h"

#include <QString>

namespace lq {

// How another program of the same user (the web console) asks the running ringer of a data
// folder for a test ring: a local socket in the user's runtime folder, named from the data
// folder, one line each way. The ringer plays the entry between its bells with its own player,
// so a test ring never sounds beside a bell.
//
// The request is the entry's time key; the answer is "ok" or "no" and the reason, in a line.
// Only the key crosses: the ringer reads the entry from its own data folder.

// The socket's path: in the runtime folder (private to the user), with a name that stands for
// the data folder's canonical path, so two ringers of two folders never meet.
QString testRingSocketPath(const ProgramFolder& folder);

// Asks the ringer of `folder` to play the entry `key` now, waiting at most `timeoutMs` in all.
// Empty when it started; else why not, in words for the user: no ringer running, a bell playing
// or due before the test ring would end, a test ring playing, no such entry.
QString askTestRing(const ProgramFolder& folder, const QString& key, int timeoutMs = 10'000);

namespace testring {
// A time key is a few characters; anything longer is not a request.
constexpr int kMaxRequestBytes = 64;
constexpr int kMaxAnswerBytes = 1024;
QString noRinger();
} // namespace testring

} // namespace lq
