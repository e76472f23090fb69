#pragma once
// The grant behind the host's Autoriza: another operator's login and password, checked for a
// right, recorded for the calling session. Method of PLA07600.rdmAprovCardFili:
//   Autoriza (operator (12), password, right (30)) -> true, or refused (forbidden) with a
//   message; nothing is recorded then.

#include <QString>

namespace server {

class Dispatcher;
class Storage;

void registerReleaseGrant(Dispatcher &dispatcher);

// Whether the session (by the digest of its token) was granted the right through Autoriza.
bool sessionHoldsGrant(Storage &storage, const QString &sessionDigest, const QString &right);

} // namespace server
