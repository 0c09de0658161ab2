// The sandboxes on this machine, known by the marker on the loopback link
// of each of their namespaces:
//   "velk-sandbox name=NAME owner=PID start=TICKS created=0|1 state=STATEDIR"
// (the owner's pid and start time, whether the state folder was made for
// the sandbox, and that folder). Only namespaces that carry it are ever
// taken down; those of an owner that is gone may be, by anyone.
#pragma once

#include <string>

namespace sandbox {

extern const char kMark[];
// The parts of sandbox NAME, namespaces NAME-pc, NAME-peer and NAME-lan,
// in the order they are looked at.
extern const char* const kParts[3];

// The marker of namespace ns, or "" when it carries none.
std::string MarkerOf(const std::string& ns);
// The marker of the first part of sandbox name that carries one, or "".
std::string MarkerOfSandbox(const std::string& name);
// Value of key in a marker (the state path is last and may hold blanks).
std::string MarkerGet(const std::string& marker, const std::string& key);
// True while the owner the marker names runs (same pid, same start time).
bool OwnerAlive(const std::string& marker);

// Ends every process in the parts of sandbox name that carry a marker and
// removes those namespaces; parts without one are left alone (and said).
void TakeDownByName(const std::string& name);
// TakeDownByName, and the state folder the marker names when it was made
// for the sandbox (created=1, and its sandbox.owner names the sandbox).
void RemoveSandbox(const std::string& name, const std::string& marker);

// The keeper of sandbox name for the owner pid owner (started at start):
// waits until descriptor fd reaches its end. When the owner wrote "done"
// first, it leaves the sandbox alone; otherwise (the owner was killed) it
// removes the sandbox at once, unless by then the sandbox of that name
// belongs to another owner. Returns the exit status for the keeper.
int Keep(const std::string& name, const std::string& owner, const std::string& start, int fd);

// A warning line on standard error (base/Log.h).
void Say(const std::string& text);

}  // namespace sandbox
