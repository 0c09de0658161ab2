// The services' own reports beside the event log's records.
#pragma once

#include <string>

namespace suite {

// One line for the people who run the host, written to standard error and to
// syslog: what a service did on its own account (an address it left out, a
// route it keeps for later). utf8 is operating-system text.
void ReportServiceNote(const std::string& utf8);

}  // namespace suite
