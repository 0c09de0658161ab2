// Named network namespaces under /run/netns (the names `ip netns` uses),
// made and removed in-process, and the processes inside them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/UniqueFd.h"
#include "host/sandbox/Rtnl.h"

namespace sandbox {

// /run/netns/NAME.
std::string NetnsPath(const std::string& name);
bool NetnsExists(const std::string& name);
// The inode of a namespace file (0: none), which tells namespaces apart.
unsigned long long InodeOf(const std::string& path);

// A network namespace made by CreateNetns: its file, a descriptor of it and
// a route netlink socket inside it.
struct NewNetns {
    std::string name;
    base::UniqueFd fd;
    unsigned long long inode = 0;
    Rtnl rtnl;
};

// Makes the network namespaces names (in parallel, each on a short-lived
// thread of its own that ends inside it), with IPv6 switched off in each
// and the loopback link up with loAlias as its alias: nothing in any of
// them but that link. On failure none of them is left and *error says why
// (EEXIST: a namespace of that name exists).
bool CreateNetns(const std::vector<std::string>& names, const std::string& loAlias, std::vector<NewNetns>& out,
                 std::string* error);

// Removes the name of a namespace; the namespace itself ends with the last
// process or descriptor that holds it. False when it was there and could
// not be removed.
bool RemoveNetnsName(const std::string& name, std::string* error);

// Pids of the processes whose network namespace has one of inodes: this
// process and its ancestors left out.
std::vector<pid_t> ProcessesInNetns(const std::vector<unsigned long long>& inodes);

// Ends every process found there: SIGTERM, and SIGKILL to those that are
// still there termMs later; returns once all have ended, or with the pids
// of those left after another killMs. Signals go through pidfds taken
// before the namespace is checked again, so a pid used anew is never hit.
std::vector<pid_t> EndProcessesInNetns(const std::vector<unsigned long long>& inodes, int termMs = 3000,
                                       int killMs = 2000);

// The start time of a process in clock ticks (field 22 of /proc/PID/stat),
// "" when there is no such process.
std::string StartTimeOf(pid_t pid);

}  // namespace sandbox
