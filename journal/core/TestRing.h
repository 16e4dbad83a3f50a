#pragma once

#include "playback/core/Player.h"
#include "storage/files/ProgramFolder.h"

#include <QString>

#include <optional>

namespace lq::journal {

// The entry stored under `key` as the due check would hand it to the player (its tracks, passes,
// order, kind), read from the file of `timetable` (TimeMusicList.ini for the default, or an
// empty name); nullopt when the timetable, the key or its parameter line is missing. The enabled
// flag, holidays and play-day rule are not asked: a test ring plays the entry whatever day it is.
std::optional<DueEntry> storedEntry(const ProgramFolder& folder, const QString& key,
                                    const QString& timetable = QString());

} // namespace lq::journal
