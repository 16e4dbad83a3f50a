#pragma once

#include "playback/snapcast/ServerStatus.h"

#include <QString>

#include <optional>

namespace lq::snapcast {

// Asks a Snapcast server's control port (JSON-RPC over TCP, one message a line) for its status.
// Blocks for `timeoutMs` at most, in all: call it off the event loop's thread. Nothing, with the
// reason in `error` naming HOST:PORT, when the server is not there, refuses, is too slow, or
// answers anything but a status.
std::optional<ServerStatus> fetchStatus(const QString& host, quint16 port, int timeoutMs, QString* error);

// Bounds every question to a server: a status of a few hundred players comes in well under it.
inline constexpr int kStatusTimeoutMs = 2000;
// An answer longer than this is not a status.
inline constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

} // namespace lq::snapcast
