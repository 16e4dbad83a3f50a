#pragma once

#include "health/core/SoundHealth.h"

#include <QStringList>
#include <QTextStream>

namespace lq::cli {

// Sink names about to be stored as outputs for the bells, checked against what the sound server
// lists: a name the server does not list is refused (a typing error would otherwise silence
// the bells in silence); with no server to ask, the names are stored as given and `err` says
// they were not checked (the box may be set up before its sound server runs).
// `state` is the server's reading.
void checkSinksKnown(const health::SoundState& state, const QStringList& sinks, QTextStream& err);

} // namespace lq::cli
