#include "host/sandbox/SandboxNet.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "base/Process.h"
#include "base/UniqueFd.h"
#include "host/sandbox/Marker.h"
#include "host/sandbox/Netns.h"
#include "host/sandbox/Rtnl.h"
#include "suite/Settings.h"
#include "win/Resources.h"

namespace {

unsigned long long InodeOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

std::string Base36(unsigned long long v) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    do {
        s.insert(s.begin(), digits[v % 36]);
        v /= 36;
    } while (v);
    return s;
}

bool SetErr(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

const char* kIp = "/usr/sbin/ip";

// True inside a user namespace that maps less than every user (velk-client
// --sandbox run by an ordinary user), where the sandbox has a keeper of its
// own already.
bool InPartialUserNamespace() {
    FILE* f = std::fopen("/proc/self/uid_map", "re");
    if (!f) return false;
    unsigned long inner = 0, outer = 0, count = 0;
    bool read = std::fscanf(f, "%lu %lu %lu", &inner, &outer, &count) == 3;
    std::fclose(f);
    return read && !(inner == 0 && outer == 0 && count == 4294967295UL);
}

const char kDnsmasq[] = "/usr/sbin/dnsmasq";
// Longest state directory: its path goes into the loopback link's alias.
constexpr size_t kMaxStateDir = 180;
// The parts of a sandbox, in the order they are checked and built.
const char* const kBuildOrder[] = {"lan", "pc", "peer"};

bool WriteFile(const std::string& path, const std::string& text) {
    base::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    return fd && write(fd.Get(), text.data(), text.size()) == ssize_t(text.size()) && fd.Close() == 0;
}

using sandbox::MarkerGet;
using sandbox::MarkerOf;
using sandbox::OwnerAlive;
using sandbox::Say;

// ---- the layout ----------------------------------------------------------------------

using sandbox::RtMessage;

// Interface numbers, given at creation so that one batch can refer to them.
constexpr int kBr0 = 2, kBr1 = 3, kPc0 = 4, kPc1 = 5, kPc2 = 6, kPeer0 = 7;  // in NAME-lan
constexpr int kPcEth0 = 2, kPcEth1 = 3, kPcEth2 = 4;  // in NAME-pc
constexpr int kPeerEth0 = 2;  // in NAME-peer

void Mac(const char* text, unsigned char out[6]) {
    unsigned v[6] = {};
    std::sscanf(text, "%x-%x-%x-%x-%x-%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int i = 0; i < 6; ++i) out[i] = static_cast<unsigned char>(v[i]);
}

in_addr_t Ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

ifinfomsg Link(int index, bool up) {
    ifinfomsg ifi{};
    ifi.ifi_family = AF_UNSPEC;
    ifi.ifi_index = index;
    ifi.ifi_flags = up ? IFF_UP : 0;
    ifi.ifi_change = IFF_UP;
    return ifi;
}

void AddBridge(std::vector<RtMessage>& b, int index, const char* name, const char* mac) {
    b.emplace_back(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL, std::string("creating bridge ") + name);
    RtMessage& m = b.back();
    m.Header(Link(index, true));
    m.AttrStr(IFLA_IFNAME, name);
    unsigned char hw[6];
    Mac(mac, hw);
    m.Attr(IFLA_ADDRESS, hw, sizeof hw);
    size_t info = m.BeginNest(IFLA_LINKINFO);
    m.AttrStr(IFLA_INFO_KIND, "bridge");
    size_t data = m.BeginNest(IFLA_INFO_DATA);
    m.AttrU32(IFLA_BR_FORWARD_DELAY, 0);
    m.AttrU32(IFLA_BR_STP_STATE, 0);
    m.EndNest(data);
    m.EndNest(info);
}

// A cable: port portName of bridge master in the LAN namespace, its other
// end ethName (with mac, down) in the namespace nsFd.
void AddCable(std::vector<RtMessage>& b, int portIndex, const char* portName, int master, int ethIndex,
              const char* ethName, const char* mac, int nsFd) {
    b.emplace_back(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL, std::string("creating ") + portName + " and " + ethName);
    RtMessage& m = b.back();
    m.Header(Link(portIndex, false));
    m.AttrStr(IFLA_IFNAME, portName);
    m.AttrU32(IFLA_MASTER, uint32_t(master));
    size_t info = m.BeginNest(IFLA_LINKINFO);
    m.AttrStr(IFLA_INFO_KIND, "veth");
    size_t data = m.BeginNest(IFLA_INFO_DATA);
    size_t peer = m.BeginNest(VETH_INFO_PEER);
    m.Header(Link(ethIndex, false));  // brought up from its own side: the kernel refuses it here
    m.AttrStr(IFLA_IFNAME, ethName);
    unsigned char hw[6];
    Mac(mac, hw);
    m.Attr(IFLA_ADDRESS, hw, sizeof hw);
    m.AttrU32(IFLA_NET_NS_FD, uint32_t(nsFd));
    m.EndNest(peer);
    m.EndNest(data);
    m.EndNest(info);
}

// address/24 with the broadcast address of its subnet.
void AddAddress(std::vector<RtMessage>& b, int index, const char* address, const char* what) {
    b.emplace_back(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, std::string("adding ") + address + "/24 to " + what);
    RtMessage& m = b.back();
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET;
    ifa.ifa_prefixlen = 24;
    ifa.ifa_scope = RT_SCOPE_UNIVERSE;
    ifa.ifa_index = uint32_t(index);
    m.Header(ifa);
    in_addr_t a = Ip(address), brd = a | htonl(0xffu);
    m.Attr(IFA_LOCAL, &a, sizeof a);
    m.Attr(IFA_ADDRESS, &a, sizeof a);
    m.Attr(IFA_BROADCAST, &brd, sizeof brd);
}

void AddDefaultRoute(std::vector<RtMessage>& b, int index, const char* gateway, const char* what) {
    b.emplace_back(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, std::string("adding the default route of ") + what);
    RtMessage& m = b.back();
    rtmsg rt{};
    rt.rtm_family = AF_INET;
    rt.rtm_table = RT_TABLE_MAIN;
    rt.rtm_protocol = RTPROT_BOOT;
    rt.rtm_scope = RT_SCOPE_UNIVERSE;
    rt.rtm_type = RTN_UNICAST;
    m.Header(rt);
    in_addr_t gw = Ip(gateway);
    m.Attr(RTA_GATEWAY, &gw, sizeof gw);
    m.AttrU32(RTA_OIF, uint32_t(index));
}

void SetUp(std::vector<RtMessage>& b, int index, const char* what) {
    b.emplace_back(RTM_NEWLINK, 0, std::string("switching on ") + what);
    b.back().Header(Link(index, true));
}

// The two LANs with their gateways, and the cables to the computer's
// adapters and to the peer: one batch in the LAN namespace.
bool BuildLinks(sandbox::Rtnl& lan, int pcFd, int peerFd, std::string* error) {
    std::vector<RtMessage> b;
    AddBridge(b, kBr0, "br0", "02-00-76-00-00-01");
    AddBridge(b, kBr1, "br1", "02-00-76-00-00-02");
    AddAddress(b, kBr0, SandboxNet::kLan0Gateway, "br0");
    AddAddress(b, kBr1, SandboxNet::kLan1Gateway, "br1");
    AddCable(b, kPc0, "pc0", kBr0, kPcEth0, SandboxNet::kEth0, SandboxNet::kEth0Mac, pcFd);
    AddCable(b, kPc1, "pc1", kBr1, kPcEth1, SandboxNet::kEth1, SandboxNet::kEth1Mac, pcFd);
    AddCable(b, kPc2, "pc2", kBr0, kPcEth2, SandboxNet::kEth2, SandboxNet::kEth2Mac, pcFd);
    AddCable(b, kPeer0, "peer0", kBr0, kPeerEth0, "eth0", SandboxNet::kPeerMac, peerFd);
    SetUp(b, kPc0, "pc0");
    SetUp(b, kPc1, "pc1");
    SetUp(b, kPc2, "pc2");
    SetUp(b, kPeer0, "peer0");
    return lan.Do(b, error);
}

// The adapters switched on (eth2 stays off, its link down), eth0's fixed
// address and default route in the computer and in the peer: both batches
// on their way before either answer is read.
bool BuildAddresses(sandbox::Rtnl& pc, sandbox::Rtnl& peer, std::string* error) {
    std::vector<RtMessage> a, b;
    SetUp(a, kPcEth0, "the computer's eth0");
    SetUp(a, kPcEth1, "the computer's eth1");
    SetUp(b, kPeerEth0, "the peer's eth0");
    AddAddress(a, kPcEth0, SandboxNet::kEth0Address, "the computer's eth0");
    AddDefaultRoute(a, kPcEth0, SandboxNet::kLan0Gateway, "the computer");
    AddAddress(b, kPeerEth0, SandboxNet::kPeerAddress, "the peer's eth0");
    AddDefaultRoute(b, kPeerEth0, SandboxNet::kLan0Gateway, "the peer");
    std::string peerError;
    bool sent = pc.Send(a, error) && peer.Send(b, error);
    if (!sent) return false;
    bool pcOk = pc.Wait(error);
    bool peerOk = peer.Wait(&peerError);
    if (pcOk && !peerOk) return SetErr(error, peerError);
    return pcOk;
}

}  // namespace

// Starts dnsmasq in the LAN namespace (it serves DHCP on br1 only, and no
// DNS: the DNS server is only handed out as an option); *pid is the
// process that ends once dnsmasq runs, *err the read end of its standard
// error.
bool SandboxNet::StartDnsmasq(int lanFd, pid_t& pid, base::UniqueFd& err, std::string* error) const {
    std::vector<std::string> argv = {kDnsmasq};
    // dnsmasq drops root for "nobody" and the group "dip" by default. In a
    // user namespace of an ordinary user no other user or group exists and
    // setgroups() is refused: there it stays (that user's) root, and an
    // empty --group leaves its group alone.
    if (InPartialUserNamespace()) argv.insert(argv.end(), {"--user=root", "--group="});
    argv.insert(argv.end(), {"--conf-file=/dev/null", "--no-resolv", "--no-hosts", "--port=0", "--interface=br1",
                             "--except-interface=lo", "--bind-dynamic",
                             std::string("--dhcp-range=") + kDhcpFirst + "," + kDhcpLast + ",255.255.255.0,1h",
                             std::string("--dhcp-option=option:router,") + kLan1Gateway,
                             std::string("--dhcp-option=option:dns-server,") + kLan1Dns, "--dhcp-authoritative",
                             "--no-ping", "--dhcp-leasefile=" + m_stateDir + "/dnsmasq.leases",
                             "--pid-file=" + m_stateDir + "/dnsmasq.pid", "--log-facility=" + m_stateDir + "/dnsmasq.log",
                             "--log-dhcp"});
    base::Pipe errPipe;
    if (!errPipe.Open()) return SetErr(error, std::string("cannot create a pipe: ") + std::strerror(errno));
    const base::ExecArgs args(argv);
    pid = fork();
    if (pid == 0) {
        // Only system calls from here on: the process may have threads.
        if (setns(lanFd, CLONE_NEWNET) != 0) _exit(126);
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
        }
        dup2(errPipe.write.Get(), 2);
        base::CloseOnExecFrom(3);
        base::UnblockAllSignals();
        execv(args.Path(), args.Argv());
        _exit(127);
    }
    if (pid < 0) return SetErr(error, std::string("cannot start dnsmasq: ") + std::strerror(errno));
    err = std::move(errPipe.read);
    return true;
}

// Reads what the child wrote to err until it closes, then its status.
int SandboxNet::FinishChild(pid_t pid, base::UniqueFd& err, std::string& text) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(err.Get(), buf, sizeof buf);
        if (n > 0) text.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR) break;
    }
    err.Reset();
    return base::WaitForExit(pid);
}

bool SandboxNet::ValidName(const std::string& name) {
    static const std::regex re("^[a-z0-9-]{1,12}$");
    return std::regex_match(name, re);
}

std::string SandboxNet::ScriptPath() {
    return suite::Setting("SANDBOX_SCRIPT", win::ModuleDir() + "/sandbox-net.sh");
}

std::string SandboxNet::KeeperPath() {
    return win::ModuleDir() + "/velk-sandbox-keeper";
}

std::string SandboxNet::UniqueName(const std::string& prefix) {
    // Random, not the process id: ids come back soon on a busy machine, and
    // a sandbox of a process that died may still be on its way out under the
    // same name.
    static const unsigned long long tag = [] {
        unsigned long long v = 0;
        if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) v = (unsigned long long)getpid() * 2654435761u;
        return v % (36ull * 36 * 36 * 36);
    }();
    static std::atomic<unsigned> counter{0};
    std::string suffix = "-" + Base36(tag) + "-" + Base36(counter++);
    std::string head;
    for (char c : prefix)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') head += c;
    if (head.empty()) head = "sb";
    size_t room = suffix.size() < 12 ? 12 - suffix.size() : 0;
    if (head.size() > room) head.resize(room);
    return (head + suffix).substr(0, 12);
}

int SandboxNet::Run(const std::vector<std::string>& argv, std::string* out, std::string* err) {
    return base::Run(argv, out, err);
}

std::unique_ptr<SandboxNet> SandboxNet::Create(std::string name, std::string stateDir, std::string* error) {
    if (!ValidName(name)) {
        SetErr(error, "invalid sandbox name '" + name + "' (1 to 12 of a-z, 0-9, -)");
        return nullptr;
    }
    while (stateDir.size() > 1 && stateDir.back() == '/') stateDir.pop_back();
    if (stateDir.empty() || stateDir[0] != '/') {
        SetErr(error, "the sandbox state directory must be an absolute path");
        return nullptr;
    }
    if (stateDir.find('\n') != std::string::npos || stateDir.find("/../") != std::string::npos ||
        (stateDir.size() >= 3 && stateDir.compare(stateDir.size() - 3, 3, "/..") == 0)) {
        SetErr(error, "invalid sandbox state directory '" + stateDir + "'");
        return nullptr;
    }
    if (stateDir.size() > kMaxStateDir) {
        SetErr(error, "the sandbox state directory path is too long (at most " + std::to_string(kMaxStateDir) +
                          " bytes)");
        return nullptr;
    }
    if (geteuid() != 0) {
        SetErr(error, "building a sandbox network needs root");
        return nullptr;
    }
    std::unique_ptr<SandboxNet> sb(new SandboxNet);
    sb->m_name = name;
    sb->m_stateDir = stateDir;
    if (!sb->Build(error)) {
        sb->TakeDown();
        sb->m_name.clear();  // taken down already
        return nullptr;
    }
    // From here on the keeper takes the sandbox down should this process die.
    if (!sb->StartKeeper(error)) return nullptr;  // the destructor takes it down
    suite::SetSetting("RESOLV_CONF", sb->ResolvConf());
    suite::SetSetting("STATE_DIR", sb->ServiceStateDir());
    return sb;
}

bool SandboxNet::Build(std::string* error) {
    const std::string& name = m_name;
    const std::string start = sandbox::StartTimeOf(getpid());
    if (start.empty()) return SetErr(error, "cannot read this process's start time");
    if (access(kDnsmasq, X_OK) != 0) return SetErr(error, std::string(kDnsmasq) + " not found (package dnsmasq-base)");

    // A sandbox of this name left by an owner that is gone goes first; one
    // whose owner lives, or a namespace that is not ours, stops us.
    for (const char* s : sandbox::kParts) {
        std::string ns = name + "-" + s;
        if (!sandbox::NetnsExists(ns)) continue;
        std::string m = MarkerOf(ns);
        if (m.empty()) return SetErr(error, "namespace " + ns + " exists and is not a sandbox of ours");
        if (OwnerAlive(m)) return SetErr(error, "sandbox " + name + " is in use by process " + MarkerGet(m, "owner"));
    }
    sandbox::TakeDownByName(name);

    struct stat st;
    if (stat(m_stateDir.c_str(), &st) != 0) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(m_stateDir).parent_path(), ec);
        if (mkdir(m_stateDir.c_str(), 0700) != 0)
            return SetErr(error, "cannot create " + m_stateDir + ": " + std::strerror(errno));
        m_createdDir = true;
    }
    const std::string created = m_createdDir ? "1" : "0";
    for (const std::string& dir : {AppDir(), GSettingsDir(), ServiceStateDir()})
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return SetErr(error, "cannot create " + dir + ": " + std::strerror(errno));
    const std::string owner = std::to_string(getpid());
    if (!WriteFile(ResolvConf(), "") || !WriteFile(m_stateDir + "/dnsmasq.leases", "") ||
        !WriteFile(m_stateDir + "/sandbox.owner",
                   "name=" + name + "\nowner=" + owner + "\nstart=" + start + "\ncreated=" + created + "\n"))
        return SetErr(error, "cannot write the files of " + m_stateDir + ": " + std::strerror(errno));

    // The three namespaces, each carrying the marker from the start.
    const std::string marker = std::string(sandbox::kMark) + " name=" + name + " owner=" + owner + " start=" + start +
                               " created=" + created + " state=" + m_stateDir;
    std::vector<sandbox::NewNetns> ns;
    if (!sandbox::CreateNetns({LanNamespace(), PcNamespace(), PeerNamespace()}, marker, ns, error)) return false;
    sandbox::NewNetns &lan = ns[0], &pc = ns[1], &peer = ns[2];
    for (int i = 0; i < 3; ++i) m_inodes[i] = ns[size_t(i)].inode;
    m_pcInode = pc.inode;
    m_pcFd = std::move(pc.fd);

    if (!BuildLinks(lan.rtnl, m_pcFd.Get(), peer.fd.Get(), error)) return false;
    // The DHCP server starts while the computer and the peer get their
    // addresses.
    pid_t dhcp = -1;
    base::UniqueFd dhcpErr;
    if (!StartDnsmasq(lan.fd.Get(), dhcp, dhcpErr, error)) return false;
    bool ok = BuildAddresses(pc.rtnl, peer.rtnl, error);
    std::string dhcpText;
    int status = FinishChild(dhcp, dhcpErr, dhcpText);
    if (!ok) return false;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return SetErr(error, "dnsmasq did not start (" + std::to_string(status) + "): " + dhcpText);
    return true;
}

bool SandboxNet::StartKeeper(std::string* error) {
    if (InPartialUserNamespace()) return true;
    base::Pipe keeperPipe;
    if (!keeperPipe.Open())
        return SetErr(error, std::string("cannot create the keeper's pipe: ") + std::strerror(errno));
    const std::string keeper = KeeperPath();
    if (access(keeper.c_str(), X_OK) != 0)
        return SetErr(error, "cannot start the sandbox's keeper " + keeper + ": " + std::strerror(errno));
    const base::ExecArgs args({keeper, m_name, std::to_string(getpid()), sandbox::StartTimeOf(getpid())});
    pid_t pid = fork();
    if (pid == 0) {
        // Only system calls from here on: the process may have threads.
        // A session of its own: a terminal's signals are for the owner.
        setsid();
        // The read end out of the way, the standard input and output on
        // /dev/null (standard error stays, for the script's messages), the
        // read end as descriptor 3 and nothing else of the owner's.
        int readEnd = fcntl(keeperPipe.read.Get(), F_DUPFD, 10);
        if (readEnd < 0) _exit(126);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            if (devnull != 0) dup2(devnull, 0);
            if (devnull != 1) dup2(devnull, 1);
        }
        dup2(readEnd, 3);
        close_range(4, ~0U, 0);
        base::UnblockAllSignals();
        execv(args.Path(), args.Argv());
        _exit(127);
    }
    if (pid < 0) return SetErr(error, std::string("cannot start the sandbox's keeper: ") + std::strerror(errno));
    m_keeperPid = pid;
    m_keeperFd = std::move(keeperPipe.write);
    return true;
}

void SandboxNet::StopKeeper() {
    if (m_keeperFd) {
        // The keeper leaves the sandbox to us.
        static const char kDone[] = "done\n";
        ssize_t n;
        do {
            n = write(m_keeperFd.Get(), kDone, sizeof kDone - 1);
        } while (n < 0 && errno == EINTR);
        m_keeperFd.Reset();
    }
    if (m_keeperPid > 0) {
        base::WaitForExit(m_keeperPid);
        m_keeperPid = -1;
    }
}

SandboxNet::~SandboxNet() {
    StopKeeper();
    if (ThreadInside()) LeaveThread();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_savedNetns.clear();
    }
    if (!m_name.empty()) {
        TakeDown();
        if (suite::Setting("RESOLV_CONF") == ResolvConf()) suite::ClearSetting("RESOLV_CONF");
        if (suite::Setting("STATE_DIR") == ServiceStateDir()) suite::ClearSetting("STATE_DIR");
    }
    m_pcFd.Reset();
    if (m_createdDir) {
        std::error_code ec;
        std::filesystem::remove_all(m_stateDir, ec);
    }
}

void SandboxNet::TakeDown() {
    // Only the namespaces this object made: a name that now stands for
    // another namespace is left alone.
    std::vector<unsigned long long> ours;
    for (int i = 0; i < 3; ++i) {
        std::string ns = m_name + "-" + kBuildOrder[i];
        if (m_inodes[i] && sandbox::InodeOf(sandbox::NetnsPath(ns)) == m_inodes[i]) ours.push_back(m_inodes[i]);
    }
    if (ours.empty()) return;
    std::vector<pid_t> left = sandbox::EndProcessesInNetns(ours);
    if (!left.empty()) Say("sandbox: " + std::to_string(left.size()) + " processes left in " + m_name);
    for (int i = 0; i < 3; ++i) {
        std::string ns = m_name + "-" + kBuildOrder[i], err;
        if (m_inodes[i] && sandbox::InodeOf(sandbox::NetnsPath(ns)) == m_inodes[i] &&
            !sandbox::RemoveNetnsName(ns, &err))
            Say("sandbox: " + err);
        m_inodes[i] = 0;
    }
}

bool SandboxNet::Sweep(std::string* error) {
    DIR* d = opendir("/run/netns");
    if (!d) return errno == ENOENT ? true : SetErr(error, std::string("cannot read /run/netns: ") + std::strerror(errno));
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    static const std::regex re("^([a-z0-9-]{1,12})-(pc|peer|lan)$");
    std::vector<std::string> done;
    for (const std::string& ns : names) {
        std::smatch m;
        if (!std::regex_match(ns, m, re)) continue;
        std::string base = m[1];
        if (std::find(done.begin(), done.end(), base) != done.end() || !sandbox::NetnsExists(ns)) continue;
        std::string marker = MarkerOf(ns);
        if (marker.empty() || MarkerGet(marker, "name") != base || OwnerAlive(marker)) continue;
        done.push_back(base);
        Say("sandbox: removing " + base + " (owner " + MarkerGet(marker, "owner") + " is gone)");
        sandbox::RemoveSandbox(base, marker);
    }
    return true;
}

bool SandboxNet::EnterThread(std::string* error) {
    pid_t tid = gettid();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_savedNetns.count(tid)) return true;
    base::UniqueFd saved(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    if (!saved) return SetErr(error, std::string("cannot open this thread's namespace: ") + std::strerror(errno));
    if (setns(m_pcFd.Get(), CLONE_NEWNET) != 0)
        return SetErr(error, "cannot enter " + PcNamespace() + ": " + std::strerror(errno));
    m_savedNetns[tid] = std::move(saved);
    return true;
}

bool SandboxNet::LeaveThread(std::string* error) {
    pid_t tid = gettid();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_savedNetns.find(tid);
    if (it == m_savedNetns.end()) return SetErr(error, "this thread did not enter the sandbox");
    if (setns(it->second.Get(), CLONE_NEWNET) != 0)
        return SetErr(error, std::string("cannot leave the sandbox: ") + std::strerror(errno));
    m_savedNetns.erase(it);
    return true;
}

bool SandboxNet::ThreadInside() const {
    return m_pcInode != 0 && InodeOf("/proc/thread-self/ns/net") == m_pcInode;
}

int SandboxNet::RunIn(const std::string& which, const std::vector<std::string>& argv, std::string* out,
                      std::string* err) const {
    std::vector<std::string> full = {kIp, "netns", "exec", m_name + "-" + which};
    full.insert(full.end(), argv.begin(), argv.end());
    return Run(full, out, err);
}

std::vector<pid_t> SandboxNet::ProcessesIn(const std::string& which) const {
    std::vector<pid_t> pids;
    unsigned long long want = InodeOf("/run/netns/" + m_name + "-" + which);
    if (!want) return pids;
    DIR* d = opendir("/proc");
    if (!d) return pids;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (!end || *end || pid <= 0 || pid == getpid()) continue;
        if (InodeOf(std::string("/proc/") + e->d_name + "/ns/net") == want) pids.push_back(pid_t(pid));
    }
    closedir(d);
    return pids;
}
