#pragma once

// Checks that downloaded program code comes from its publisher before it is installed.
//
// A signed program is the program's bytes followed by a 64-byte Ed25519 signature of exactly
// those bytes and the 8 characters "PELMSIG1". The publisher's public key (Base64 of the raw
// 32-byte Ed25519 key) is fixed when the client is built (CMake option
// PELMORA_CLIENT_SIGNING_KEY, empty by default: then no program is ever accepted).

#include <QByteArray>
#include <QString>

// The public key that signed programs are checked against: the build setting unless replaced.
QByteArray ClientSigningKey();
// Replaces the key for the running process (tests use a key pair of their own).
void SetClientSigningKey(const QByteArray& publicKeyBase64);

// Empty when signedProgram carries a valid signature of its program bytes by the key;
// otherwise why it is refused (no key, no signature, a bad key, a wrong signature).
QString VerifySignedProgram(const QByteArray& signedProgram, const QByteArray& publicKeyBase64);
