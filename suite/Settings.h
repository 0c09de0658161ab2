// Process-wide settings of the suite's services. A setting is looked up in
// values set by the host (SetSetting), then in the environment
// (VELK_<NAME>), then the default applies.
#pragma once

#include <string>

namespace suite {

// Names in use:
//   APP_DIR          application directory (default: the host's directory, or
//                    for an installed host $XDG_DATA_HOME/velk-client)
//   EVENTLOG_FILE    file that event-log records are appended to (default: none)
//   RESOLV_CONF      resolver file the adapter service writes (default: /etc/resolv.conf)
//   RESOLVED         systemd-resolved for the kernel way's DNS: auto (default), on, off
//                    (suite/services/Resolved.h)
//   STATE_DIR        where the adapter service keeps per-adapter DNS and DHCP state
//   ARP_WAIT_MS      total wait of one ARP request (default: 200)
//   DHCP_WAIT_MS     bound on waiting for a DHCP lease (default: 10000)
//   DHCPCD           dhcpcd program (default: dhcpcd on PATH)
//   CONFIG_KEY_FILE  key file of the encrypted configuration file
//   SANDBOX_SCRIPT   the script that builds sandbox networks by hand, for tests (default: sandbox-net.sh in
//                    the module folder; the program builds them in-process)
//   FAIL_AFTER_STEPS tests only: an apply fails after that many of its steps
std::string Setting(const std::string& name, const std::string& fallback = "");
long SettingInt(const std::string& name, long fallback);
void SetSetting(const std::string& name, const std::string& value);
void ClearSetting(const std::string& name);

}  // namespace suite
