// NetworkManager's side of the frame's status line: a thread of its own
// runs a GLib main loop with a NetworkManager client, which hears the
// daemon's signals (devices coming and going, their state and their IPv4
// configuration) and keeps each device's DNS servers in force. Each
// change is told through `changed` (from that thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

class NmStatus {
public:
    // Connects to NetworkManager on the bus that the adapter service uses
    // (the NM_BUS setting, else the system bus); null with *why when it
    // cannot be reached.
    static std::unique_ptr<NmStatus> Start(std::function<void()> changed, std::string* why);
    ~NmStatus();
    NmStatus(const NmStatus&) = delete;
    NmStatus& operator=(const NmStatus&) = delete;

    // The DNS servers NetworkManager has in force for ifname (UTF-8), host
    // byte order; empty when it runs no such device.
    std::vector<uint32_t> DnsOf(const std::string& ifname);

    struct Loop;  // the thread's side (NmStatus.cpp)

private:
    NmStatus() = default;
    std::shared_ptr<Loop> m_loop;
    std::thread m_thread;
};

}  // namespace host
