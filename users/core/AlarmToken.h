#pragma once

#include <QString>

// The secret a wall button or another system sends to start the alarm over the console's HTTP
// endpoint. Only a hash of it is kept (Config.ini, section "Alarm", key "TokenHash"); the token
// itself is shown once, when it is made, and is never stored.
namespace lq::alarmtoken {

// 32 random bytes (QRandomGenerator::system()) as URL-safe Base64 without padding: plenty
// against guessing, so one round of SHA-256 protects the stored form as a slow hash would not
// need to.
QString make();
// "sha256:" and the hex digest of the token's UTF-8 bytes.
QString hashOf(const QString& token);

QString storedHash(const QString& configFile);
// Replaces the stored hash (an empty one withdraws every token); false when it cannot be stored.
bool storeHash(const QString& configFile, const QString& hash);

// Whether `candidate` is the token of `stored`: the digests compared in constant time, so the
// time a refusal takes tells nothing of how much of a guess was right. False when none is set.
bool matches(const QString& stored, const QString& candidate);

} // namespace lq::alarmtoken
