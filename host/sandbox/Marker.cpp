/*
 * Recognises a sandbox by the text in the alias of its loopback links and takes it down on that
 * evidence. MarkerOf reads the text through a namespace's file and MarkerGet cuts single fields
 * out of it. RemoveSandbox gets the marker as an argument, since its own first step removes the
 * namespaces it could be read from. Keep joins the two halves: it blocks on the pipe, then reads
 * the marker afresh and compares it with the owner it was started for.
 */
#include "host/sandbox/Marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/Log.h"
#include "base/UniqueFd.h"
#include "host/sandbox/Netns.h"
#include "host/sandbox/Rtnl.h"

namespace sandbox {

const char kMark[] = "velk-sandbox";
const char* const kParts[3] = {"pc", "peer", "lan"};

void Say(const std::string& text) {
    base::log::Warning(text);
}

std::string MarkerOf(const std::string& ns) {
    base::UniqueFd fd(open(NetnsPath(ns).c_str(), O_RDONLY | O_CLOEXEC));
    std::string alias;
    // A namespace that cannot be opened or queried counts as unmarked, so a failure here leads to
    // leaving it alone.
    if (!fd || !LoopbackAlias(fd.Get(), alias, nullptr)) return "";
    return alias.rfind(std::string(kMark) + " ", 0) == 0 ? alias : "";
}

std::string MarkerOfSandbox(const std::string& name) {
    for (const char* s : kParts) {
        std::string m = MarkerOf(name + "-" + s);
        if (!m.empty()) return m;
    }
    return "";
}

std::string MarkerGet(const std::string& marker, const std::string& key) {
    // With the blank in front, a key matches only at the start of a word, the first word included.
    std::string m = " " + marker;
    size_t at = m.find(" " + key + "=");
    if (at == std::string::npos) return "";
    // Skips the blank, the key and the "=": for "owner" that is 7 characters.
    at += key.size() + 2;
    if (key == "state") return m.substr(at);
    return m.substr(at, m.find(' ', at) - at);
}

bool OwnerAlive(const std::string& marker) {
    const std::string pid = MarkerGet(marker, "owner"), start = MarkerGet(marker, "start");
    // Nine digits at most keep the number within pid_t and std::stol from throwing.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) return false;
    return !start.empty() && StartTimeOf(pid_t(std::stol(pid))) == start;
}

void TakeDownByName(const std::string& name) {
    std::vector<std::string> ours;
    std::vector<unsigned long long> inodes;
    for (const char* s : kParts) {
        std::string ns = name + "-" + s;
        if (!NetnsExists(ns)) continue;
        if (MarkerOf(ns).empty()) {
            Say("sandbox: " + ns + " carries no sandbox marker, left alone");
            continue;
        }
        ours.push_back(ns);
        // Taken while the name still leads to the namespace; the processes are then found by
        // inode.
        inodes.push_back(InodeOf(NetnsPath(ns)));
    }
    if (ours.empty()) return;
    std::vector<pid_t> left = EndProcessesInNetns(inodes);
    if (!left.empty()) Say("sandbox: " + std::to_string(left.size()) + " processes left in " + name);
    for (const std::string& ns : ours) {
        std::string err;
        if (!RemoveNetnsName(ns, &err)) Say("sandbox: " + err);
    }
}

void RemoveSandbox(const std::string& name, const std::string& marker) {
    const std::string state = MarkerGet(marker, "state");
    TakeDownByName(name);
    // The size test also refuses "/" itself.
    if (MarkerGet(marker, "created") != "1" || state.size() < 2 || state[0] != '/') return;
    std::ifstream owner(state + "/sandbox.owner");
    bool named = false;
    for (std::string line; std::getline(owner, line);)
        if (line == "name=" + name) named = true;
    if (!named) return;
    std::error_code ec;
    std::filesystem::remove_all(state, ec);
}

int Keep(const std::string& name, const std::string& owner, const std::string& start, int fd) {
    std::string word;
    char buf[64];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            word.append(buf, size_t(n));
            // Bounds the memory used, while reading goes on to the end of the pipe.
            if (word.size() > 64) word.resize(64);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(fd);
    if (word == "done\n" || word == "done") return 0;
    const std::string m = MarkerOfSandbox(name);
    if (m.empty() || MarkerGet(m, "name") != name) return 0;
    // Should the sandbox be gone and a new one of the same name belong to
    // someone else by now, that one is left alone.
    if (MarkerGet(m, "owner") != owner || MarkerGet(m, "start") != start) return 0;
    Say("sandbox: the owner of " + name + " is gone, removing it");
    RemoveSandbox(name, m);
    return 0;
}

}  // namespace sandbox
