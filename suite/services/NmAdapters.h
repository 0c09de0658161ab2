// The adapter services' NetworkManager way, through libnm: for a device that
// NetworkManager runs and manages, the settings live in its profile, applying
// goes through NetworkManager (checkpoint, profile, activation, read back),
// DHCP is NetworkManager's own and switching on is an activation. Devices
// that no NetworkManager manages keep the kernel way (AdapterService.cpp).
//
// Settings it reads (suite::Setting, or VELK_<NAME> in the environment):
//   NM                "auto" (default): NetworkManager when it runs, on the
//                     system bus, and only while the calling thread is in the
//                     network namespace the process started in (NetworkManager
//                     knows that namespace's devices, not a sandbox's);
//                     "on": also in other namespaces, on NM_BUS; "off": never
//   NM_BUS            D-Bus address of NetworkManager's bus (default: the
//                     system bus); set by the sandbox's NetworkManager mode
//   NM_ACTIVATE_MS    bound on an activation with fixed settings (default
//                     15000); an automatic address waits DHCP_WAIT_MS more
//   FAIL_AFTER_STEPS  for tests only: an apply fails on purpose before its
//                     step N+1 (steps: the profile written, the activation,
//                     the read back), so that a test can check the rollback
#pragma once

#include <string>

#include "suite/ServiceBackends.h"

namespace suite::nm {

// The adapter backend that chooses per device: NetworkManager where it
// manages the device, else the kernel way.
IAdapterBackend& ChoosingAdapterBackend();

// True when the NetworkManager way is in force for ifname (UTF-8) on the
// calling thread; why it is not in *why when given.
bool ManagesDevice(const std::string& ifname, std::string* why = nullptr);

// Said at the host's start when this process may not change some adapters:
// it is neither root nor holds CAP_NET_ADMIN, and not every adapter is
// managed by NetworkManager (whose own authorisation then decides). Names
// those adapters; empty when every adapter can be changed.
std::string AdapterRightsWarning();

// Why the last failing call of the NetworkManager way on this thread failed
// (UTF-8), empty when the last call did not go that way or succeeded.
std::string LastNmError();

}  // namespace suite::nm
