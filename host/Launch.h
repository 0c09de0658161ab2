// Opening the desktop's browser at the host's address.
//
// The access token never goes on the command line or into the environment
// of the browser (both are readable by every local user in /proc): the
// browser is sent to a launch file instead, an HTML file only this user can
// read, which passes a one-time launch code on to the host. The host trades
// the code, once and within a short time, for the token's cookie.
#pragma once

#include <mutex>
#include <string>

namespace host {

// The full path of `program` found on PATH, or "".
std::string FindOnPath(const std::string& program);
// Starts xdg-open with `target` as its one argument, or else a Chromium
// found on PATH, detached from the host (no shell, no zombie, none of the
// host's descriptors but the standard streams). False with a message when
// neither could be started.
bool OpenBrowser(const std::string& target, std::string* error);

// The launch file: "open.html" in a new folder of mode 0700 (in
// $XDG_RUNTIME_DIR when that is a private folder of this user, else in
// $TMPDIR or /tmp), mode 0600, which sends the browser on to `url`.
// Removed by Remove() (callable from any thread, more than once) or the
// destructor.
class LaunchFile {
public:
    LaunchFile() = default;
    ~LaunchFile();
    LaunchFile(const LaunchFile&) = delete;
    LaunchFile& operator=(const LaunchFile&) = delete;

    bool Create(const std::string& url, std::string* error);
    std::string Path() const;
    // file:///... of the file.
    std::string FileUrl() const;
    void Remove();

private:
    mutable std::mutex m_mutex;
    std::string m_dir, m_path;
};

}  // namespace host
