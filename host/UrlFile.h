// The address file of --url-file.
//
// velk-client prints the page's address, with its access token, on standard
// output. Started by a service manager (the systemd user unit), standard
// output goes to the journal, which keeps it on disk where the machine's
// administrators read it. With --url-file PATH the address with the token
// goes into the file PATH instead, readable by this user only (mode 0600),
// and standard output gets the address without it.
//
// PATH's folder is checked at start, before anything is built: it must be
// this user's and no one else may write in it (the user's runtime folder,
// $XDG_RUNTIME_DIR, is such a folder), so no one else can read the file,
// put one of their own in its place or remove it. The folder is held open
// from then on: the file is written and removed in that folder, whatever
// its path names later (an ordinary user's --sandbox covers /run with a
// tmpfs of its own).
//
// The file is written under a temporary name in that folder and renamed to
// PATH: a reader never sees half an address, and a file left behind by a
// killed run is replaced. It is removed when velk-client ends (a killed
// velk-client leaves it, holding a token nothing answers to).
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include "base/UniqueFd.h"

namespace host {

class UrlFile {
public:
    UrlFile() = default;
    ~UrlFile();
    UrlFile(const UrlFile&) = delete;
    UrlFile& operator=(const UrlFile&) = delete;

    // Opens PATH's folder and checks it and the name (see above); false
    // with *why, a line that names PATH.
    bool Open(const std::string& path, std::string* why);
    bool IsOpen() const;
    // PATH as given to Open.
    std::string Path() const;
    // Puts url and a newline into the file; false with *why.
    bool Write(const std::string& url, std::string* why);
    // Removes the file while it is still the one written here; from any
    // thread, more than once.
    void Remove();

private:
    mutable std::mutex m_mutex;
    base::UniqueFd m_dir;
    std::string m_path, m_name;
    bool m_written = false;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

}  // namespace host
