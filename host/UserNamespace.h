// velk-client --sandbox for an ordinary user.
//
// Building the sandbox network needs root. An ordinary user gets it inside
// an unprivileged user namespace: before any thread starts, the process
// moves itself into a new user namespace in which its own user is root (and
// no one else exists) and a new, private mount namespace, and covers /run
// there with a tmpfs of its own, so that `ip netns add` can create
// /run/netns and the sandbox keeps its state in /run/velk-sandbox-<pid>.
// The network namespace stays the machine's: the web server listens where
// the browser is. The sandbox's network namespaces then belong to the new
// user namespace, so the UI thread may join NAME-pc, and dnsmasq and dhcpcd
// run as that user's root.
//
// Nothing of it outlives the process: the namespaces and the tmpfs go with
// the last process inside, and a small keeper process (forked here) ends the
// sandbox's daemons should velk-client itself die without taking the
// sandbox down.
#pragma once

#include <string>

namespace host::userns {

// Why the kernel's settings (read under procSys, normally /proc/sys) keep an
// ordinary user from creating a user namespace; empty when nothing does.
// Reads user/max_user_namespaces and, where present,
// kernel/unprivileged_userns_clone.
std::string KernelRefusal(const std::string& procSys = "/proc/sys");

// True when kernel/apparmor_restrict_unprivileged_userns is 1: AppArmor then
// takes every right away inside a new user namespace unless a profile grants
// it, so the attempt may fail after the namespace was made.
bool AppArmorRestricts(const std::string& procSys = "/proc/sys");

// Moves this process, which must still be single-threaded and not be root,
// into a new user and mount namespace as described above. appDir (the
// resolved --app-dir, or empty) must not lie under /run, which is covered.
// After success geteuid() is 0 and XDG_RUNTIME_DIR is unset (it lay under
// the covered /run). On failure *error says why and how to run instead; the
// process should then exit (it may be half-way inside).
bool EnterForSandbox(const std::string& appDir, std::string* error);

}  // namespace host::userns
