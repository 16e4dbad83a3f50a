#pragma once

#include "playback/core/MediaDevice.h"
#include "playback/core/OutputAddress.h"

#include <memory>

namespace lq {

class Clock;

// The device that plays on one output of a zone: a sound server's sink through GStreamer, on
// that sink only, or a Snapcast server's stream. Null for an output this program cannot feed
// (the bell then fails there and rings on the others).
std::unique_ptr<MediaDevice> makeOutputDevice(const Clock& clock, const OutputAddress& output);

} // namespace lq
