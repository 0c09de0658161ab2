// The real adapter backend (rtnetlink + dhcpcd + systemd-resolved or the
// resolver file).
//
// Settings it reads (suite::Setting, or VELK_<NAME> in the environment):
//   STATE_DIR         per-adapter DNS, dhcpcd records and leases (default
//                     /run/velk-tcpip for root, else $XDG_RUNTIME_DIR/velk-tcpip)
//   RESOLV_CONF       resolver file rewritten from all adapters' DNS servers
//                     (default /etc/resolv.conf; refused while the calling
//                     thread is in a network namespace other than the
//                     machine's own, so a sandbox never writes the machine's)
//                     (not written while systemd-resolved keeps DNS: see
//                     Resolved.h and its RESOLVED setting)
//   DHCP_WAIT_MS      bound on waiting for a lease (default 10000)
//   DHCPCD            dhcpcd program (default /usr/sbin/dhcpcd)
//   FAIL_AFTER_STEPS  for tests only: an apply fails on purpose before its
//                     step N+1 (steps: each address or route change, starting
//                     or stopping dhcpcd, each DNS file written), so that a test
//                     can check that the adapter is put back as it was
#pragma once

#include <string>

namespace suite::adapters {

// Why the last failing call of the real backend on this thread failed.
std::string LastAdapterError();
// The state directory the backend uses now.
std::string AdapterStateDir();

}  // namespace suite::adapters
