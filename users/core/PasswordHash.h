#pragma once

#include <QString>

// Stored form of the passwords this program keeps (user records and the library password).
//
// New passwords are stored as a salted PBKDF2-HMAC-SHA256 hash in one line of text:
//
//     $pbkdf2-sha256$<iterations>$<salt>$<hash>
//
// <iterations> is a decimal number without leading zeros, <salt> (16 random bytes) and <hash>
// (32 bytes) are Base64 (RFC 4648 alphabet) without "=" padding. The text holds no "=", CR or
// LF, so it fits both a record line and an INI value. A data file may hold the password itself
// as plain text instead (user.dat's records and Config.ini's library password allow it); a stored
// text counts as a hash only when it has exactly the form above (prefix, canonical number in
// range, Base64 that decodes to the right lengths and encodes back to the same text), so a plain
// password would have to be shaped exactly like a hash to be mistaken for one. Plain values still
// verify; callers replace them with a hash the next time they write the value.
namespace lq::password {

constexpr int kIterations = 600000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// A stored text asking for more work than this is not taken as a hash (a damaged or crafted
// file must not stall the program).
constexpr int kMaxIterations = 10000000;

// A fresh hash with a new random salt (QRandomGenerator::system()). The password is hashed as
// its UTF-8 bytes.
QString hash(const QString& password, int iterations = kIterations);
// The same with a given salt; for reproducible checks.
QString hashWithSalt(const QString& password, const QByteArray& salt, int iterations);

// True when the stored text has exactly the hash form.
bool isHash(const QString& stored);
// True when the candidate is the stored password: checked against the hash, or compared
// exactly (letter case and blanks count) with a value stored as plain text.
bool verify(const QString& stored, const QString& candidate);
// The stored form of a password the user typed: a fresh hash, or empty for the empty password
// (there is nothing to protect, and an empty password line keeps the meaning the data files
// give it: no password).
QString storedFormOf(const QString& typed);
// A value read from a file, ready to be written back: a hash or an empty value stays as it is,
// a password stored as plain text is replaced by its hash.
QString upgraded(const QString& stored);

// The PBKDF2 rounds this process has computed so far: what a password check costs, counted
// instead of timed.
qint64 roundsDone();

} // namespace lq::password
