#pragma once

// How long a player or a recorder waits for the sound server to make its stream, and how often
// a thread has waited on the server.

#include <chrono>
#include <cstdint>

namespace pl::sound {

// A Play or a Record whose stream the server has not made within this time (30 s, as the sound
// library's own limit) ends with kServerNoAnswer: the server is there but does not answer (it is
// stopped or hung). Tests set it shorter; it applies to the starts that follow.
std::chrono::milliseconds ServerAnswerLimit();
void SetServerAnswerLimit(std::chrono::milliseconds limit);

// The times the calling thread has blocked waiting for the server's answer so far (connecting,
// a first reading of its devices). A window's thread never does: tests count them.
int64_t ServerWaitsOnThisThread();

}  // namespace pl::sound
