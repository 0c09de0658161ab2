// velk-sandbox-keeper NAME OWNER START: the keeper of a sandbox network,
// started by SandboxNet::Create with descriptor 3 the read end of a pipe
// whose only write end the owner holds (host/sandbox/Marker.h, Keep). Stop
// signals are for the owner: the keeper follows it.
#include <signal.h>
#include <sys/prctl.h>

#include <cstdio>
#include <regex>
#include <string>

#include "host/sandbox/Marker.h"

int main(int argc, char** argv) {
    if (argc != 4 || !std::regex_match(argv[1], std::regex("^[a-z0-9-]{1,12}$")) ||
        !std::regex_match(argv[2], std::regex("^[0-9]{1,9}$")) || !std::regex_match(argv[3], std::regex("^[0-9]+$"))) {
        std::fputs("usage: velk-sandbox-keeper NAME OWNER_PID OWNER_START   (descriptor 3: the owner's pipe)\n",
                   stderr);
        return 2;
    }
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, SIG_IGN);
    prctl(PR_SET_NAME, "velk-keeper", 0, 0, 0);
    return sandbox::Keep(argv[1], argv[2], argv[3], 3);
}
