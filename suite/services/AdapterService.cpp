// The real adapter backend: links, IPv4 addresses and default routes through
// rtnetlink (libnl-route-3), automatic addresses through dhcpcd, DNS servers
// kept per adapter in the state directory and handed to systemd-resolved
// when it runs (Resolved.h), else written to the resolver file.
//
// Every call works in the network namespace of the calling thread: each one
// opens its own netlink socket, and dhcpcd is forked from the calling thread.
//
// Duplicate addresses: before a fixed address is put into force, the link is
// asked with an ARP probe (sender 0.0.0.0) whether another machine already
// answers for it. Such an address is left out, like the duplicate-address
// detection of other systems leaves it unused: the rest of the record
// (other addresses, gateways that a remaining address reaches, DNS) is
// applied and the call succeeds, so that the page's own probe, which is
// handed this probe's answer, reports the conflict. No neighbour's cache or
// traffic is touched.
//
// Default routes owed to a link: the kernel drops a link's routes when it is
// switched off and refuses new ones while it is off. When an adapter is
// switched off while an apply runs, the routes that putting it back (or the
// apply) could not give it are kept in <state>/<ifname>.routes and given back
// as soon as the service sees the link on again: when it switches it on,
// lists the adapters or applies to it.
#include "suite/services/AdapterService.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "base/Files.h"
#include "base/UniqueFd.h"
#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "suite/services/AdapterCore.h"
#include "suite/services/Arp.h"
#include "suite/services/Dhcp.h"
#include "suite/services/EventLog.h"
#include "suite/services/Netlink.h"
#include "suite/services/StagedFile.h"
#include "suite/services/Real.h"
#include "suite/services/KernelDns.h"
#include "suite/services/Resolved.h"
#include "win/Text.h"
#include "win/iphlpapi.h"

namespace suite::adapters {

namespace {

thread_local std::string t_lastError;

long Failed(const std::string& why) {
    t_lastError = why;
    return 1;
}

std::string DefaultStateDir() {
    if (geteuid() == 0) return "/run/velk-tcpip";
    if (const char* xdg = getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') return std::string(xdg) + "/velk-tcpip";
    return "/tmp/velk-tcpip-" + std::to_string(geteuid());
}

bool EnsureStateDir(const std::string& dir, std::string* error) {
    struct stat there;
    if (stat(dir.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) return true;  // nothing to make
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = "cannot create " + partial + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = dir + " is not a directory";
        return false;
    }
    return true;
}

// The resolver file to write: the RESOLV_CONF setting, else the system's,
// which is refused inside a namespace of our own (a sandbox must never
// reach the machine's resolver). A symbolic link is followed, so that a
// resolver file kept elsewhere stays where it is.
bool ResolvConfPath(std::string& path, std::string* error) {
    path = Setting("RESOLV_CONF", "");
    if (path.empty()) {
        if (!InInitialNetns()) {
            if (error) *error = "the RESOLV_CONF setting is required inside a network namespace of our own";
            return false;
        }
        path = "/etc/resolv.conf";
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved)) {
            if (error) *error = "resolver file " + path + " is a dangling link";
            return false;
        }
        path = resolved;
    }
    return true;
}

// The files an adapter has in the state directory, of those that say its DNS.
struct StateFiles {
    bool dns = false;  // <ifname>.dns: its DNS state
    bool dhcpcd = false;  // <ifname>.dhcpcd: the record of its dhcpcd
};

// Every adapter name with such a file, from one listing of the directory.
std::map<std::string, StateFiles> ListStateFiles(const std::string& stateDir) {
    std::map<std::string, StateFiles> out;
    DIR* dir = opendir(stateDir.c_str());
    if (!dir) return out;
    auto endsWith = [](const std::string& name, const std::string& suffix) {
        return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (endsWith(name, ".dns")) out[name.substr(0, name.size() - 4)].dns = true;
        else if (endsWith(name, ".dhcpcd")) out[name.substr(0, name.size() - 7)].dhcpcd = true;
    }
    closedir(dir);
    return out;
}

// A failure injected by tests (FAIL_AFTER_STEPS) before the step after N.
class Steps {
public:
    Steps() : m_failAfter(SettingInt("FAIL_AFTER_STEPS", -1)) {}
    bool Next(std::string* error) {
        if (m_failAfter >= 0 && m_done >= m_failAfter) {
            if (error) *error = "failure injected before step " + std::to_string(m_done + 1);
            return false;
        }
        ++m_done;
        return true;
    }

private:
    long m_failAfter;
    long m_done = 0;
};

struct FileCopy {
    std::string path;
    bool existed = false;
    std::string content;
    unsigned mode = 0644;
};

FileCopy Keep(const std::string& path, unsigned mode) {
    FileCopy f;
    f.path = path;
    f.mode = mode;
    base::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.Get(), &st) != 0) return f;
    // Read to its end (a file may grow meanwhile: beyond its size too).
    f.existed = base::ReadUpTo(fd.Get(), f.content, size_t(st.st_size) + 4096);
    for (std::string more; f.existed && f.content.size() > size_t(st.st_size);) {
        f.existed = base::ReadUpTo(fd.Get(), more, 65536);
        if (more.empty()) break;
        f.content += more;
    }
    if (f.existed) f.mode = st.st_mode & 07777;
    return f;
}

// Writes content unless the file holds it already.
bool WriteIfChanged(const std::string& path, const std::string& content, unsigned mode, bool durable,
                    std::string* error) {
    std::string existing;
    if (base::ReadWholeFile(path, existing) && existing == content) return true;
    return base::WriteFileAtomic(path, content, mode, error, durable);
}

void PutBack(const FileCopy& f, bool durable) {
    if (f.path.empty()) return;
    if (f.existed) WriteIfChanged(f.path, f.content, f.mode, durable, nullptr);
    else unlink(f.path.c_str());
}

std::vector<IfAddress> Keys(const std::vector<AddrRec>& list) {
    std::vector<IfAddress> keys;
    for (const AddrRec& a : list) keys.push_back(a.a);
    return keys;
}

std::vector<DefaultRoute> Keys(const std::vector<RouteRec>& list) {
    std::vector<DefaultRoute> keys;
    for (const RouteRec& r : list) keys.push_back(r.r);
    return keys;
}

template <typename Rec, typename Key>
const Rec* Find(const std::vector<Rec>& list, const Key& key) {
    for (const Rec& r : list)
        if (r.r == key) return &r;
    return nullptr;
}

const AddrRec* FindAddr(const std::vector<AddrRec>& list, const IfAddress& key) {
    for (const AddrRec& a : list)
        if (a.a == key) return &a;
    return nullptr;
}

struct LinkCopy {
    std::vector<AddrRec> addrs;
    std::vector<RouteRec> routes;
};

// Turns the link's addresses and default routes into the wanted ones.
// steps == nullptr: putting back, no injected failures, carry on past errors.
// The changes go to the kernel in one batch when the routes the removals
// leave are known beforehand (every address goes, and the kernel takes the
// link's routes with the last one; or no address goes). Otherwise in two:
// the removals and the new addresses (with the routes read again after
// them), then the routes. A change that fails leaves the later ones of its
// batch made: whoever gets false puts the link back from what it is then,
// as after any failure.
bool ApplyLink(Netlink& nl, int ifindex, const std::vector<AddrRec>& wantAddrs, const std::vector<RouteRec>& wantRoutes,
               Steps* steps, std::string* error, const LinkCopy* known = nullptr) {
    bool ok = true;
    ChangeBatch batch;
    std::string injected;  // the failure injected before the next step
    // A change as a step: none is sent from the injected failure on.
    auto step = [&](auto&& put) {
        if (!injected.empty()) return;
        std::string why;
        if (steps && !steps->Next(&why)) {
            injected = why.empty() ? "failure injected" : why;
            return;
        }
        put();
    };
    // Sends the batch; the first change that failed is the error, else the
    // injected failure.
    auto run = [&](int routesOf, std::vector<RouteRec>* routesAfter, std::string* routesError) {
        std::vector<std::string> results;
        nl.Run(batch, results, routesOf, routesAfter, routesError);
        batch = ChangeBatch();
        for (const std::string& why : results) {
            if (why.empty()) continue;
            if (ok && error) *error = why;
            ok = false;
            break;
        }
        if (!injected.empty() && ok) {
            if (error) *error = injected;
            ok = false;
        }
    };

    // The link as it is (known: just read by the caller).
    std::vector<AddrRec> curAddrs;
    std::vector<RouteRec> curRoutes;
    if (known) {
        curAddrs = known->addrs;
        curRoutes = known->routes;
    } else if (!nl.Addresses(ifindex, curAddrs, error) || !nl.DefaultRoutes(ifindex, curRoutes, error)) {
        return false;
    }

    // Routes that go first, so that no unwanted route outlives its address.
    RoutePlan early = PlanRoutes(Keys(curRoutes), Keys(wantRoutes));
    for (const DefaultRoute& r : early.remove) {
        const RouteRec* rec = Find(curRoutes, r);
        step([&] { batch.DeleteRoute(ifindex, *rec); });
    }

    AddressPlan plan = PlanAddresses(Keys(curAddrs), Keys(wantAddrs));
    for (const IfAddress& a : plan.remove) {
        const AddrRec* rec = FindAddr(curAddrs, a);
        step([&] { batch.DeleteAddress(ifindex, *rec); });
    }
    for (const IfAddress& a : plan.add) {
        const AddrRec* rec = FindAddr(wantAddrs, a);
        step([&] { batch.AddAddress(ifindex, *rec); });
    }
    // Removing addresses may have taken routes with them. When every address
    // of the link goes, the kernel takes all the link's routes with the last
    // one; else they are read again after the changes, in the same exchange.
    std::string routesError;
    std::vector<RouteRec> routesAfter;
    const bool allGo = !plan.remove.empty() && plan.remove.size() == curAddrs.size();
    const bool reread = !plan.remove.empty() && !allGo && injected.empty();
    // The routes after the removals known already: the route changes go in
    // the same batch (only for an apply: putting back goes step by step).
    auto routeChanges = [&](const std::vector<RouteRec>& now) {
        RoutePlan late = PlanRoutes(Keys(now), Keys(wantRoutes));
        for (const DefaultRoute& r : late.remove) {
            const RouteRec* rec = Find(now, r);
            step([&] { batch.DeleteRoute(ifindex, *rec); });
        }
        for (const DefaultRoute& r : late.add) {
            const RouteRec* rec = Find(wantRoutes, r);
            step([&] { batch.AddRoute(ifindex, *rec); });
        }
    };
    if (steps && !reread) {
        std::vector<RouteRec> left;
        if (!allGo) {
            left = curRoutes;
            for (const DefaultRoute& r : early.remove)
                std::erase_if(left, [&](const RouteRec& c) { return c.r == r; });
        }
        routeChanges(left);
        run(0, nullptr, nullptr);
        return ok;
    }
    run(reread ? ifindex : 0, reread ? &routesAfter : nullptr, &routesError);
    if (!ok && steps) return false;

    if (reread) {
        if (!routesError.empty()) {
            if (error) *error = routesError;
            return false;
        }
        curRoutes = std::move(routesAfter);
    } else if (allGo && ok) {
        curRoutes.clear();
    } else if (!plan.remove.empty()) {
        if (!nl.DefaultRoutes(ifindex, curRoutes, error)) return false;
    } else {
        for (const DefaultRoute& r : early.remove)
            std::erase_if(curRoutes, [&](const RouteRec& c) { return c.r == r; });
    }
    routeChanges(curRoutes);
    run(0, nullptr, nullptr);
    return ok;
}

// Whether the change removes every address the link has (the kernel would
// take the link's default routes with the last one).
bool EveryAddressGoes(const std::vector<AddrRec>& now, const std::vector<AddrRec>& want) {
    return !now.empty() && PlanAddresses(Keys(now), Keys(want)).remove.size() == now.size();
}

// The link's default routes into copy.routes, for putting the link back:
// read when take is false; else taken off the link as the change's first
// step, which tells what they were without reading the routing table (it is
// read only on failure, for the ones still there). False when the step
// failed: copy.routes still holds every route the link had.
bool KeepRoutes(Netlink& nl, int ifindex, bool take, Steps& steps, LinkCopy& copy, std::string* error) {
    if (!take) return nl.DefaultRoutes(ifindex, copy.routes, error);
    if (steps.Next(error) && nl.TakeDefaultRoutes(ifindex, copy.routes, error)) return true;
    std::vector<RouteRec> left;
    if (nl.DefaultRoutes(ifindex, left, nullptr)) {
        copy.routes.insert(copy.routes.end(), left.begin(), left.end());
        std::stable_sort(copy.routes.begin(), copy.routes.end(),
                         [](const RouteRec& a, const RouteRec& b) { return a.r.metric < b.r.metric; });
    }
    return false;
}

// Puts the link's addresses and default routes back; "" or why it could not.
std::string PutBackLink(Netlink& nl, int ifindex, const LinkCopy& copy) {
    // Twice at most: a first pass may meet routes that only become possible
    // once their address is back.
    std::string why;
    for (int pass = 0; pass < 2; ++pass) {
        why.clear();
        if (ApplyLink(nl, ifindex, copy.addrs, copy.routes, nullptr, &why)) return "";
    }
    return "; putting the adapter back failed: " + why;
}

// ---- default routes owed to a link (see the top of this file)

std::string OwedRoutesPath(const std::string& stateDir, const std::string& ifname) {
    return stateDir + "/" + ifname + ".routes";
}

// "ifindex N", then one route per line: gateway metric protocol scope type
// table prefsrc nhflags.
std::string FormatOwedRoutes(int ifindex, const std::vector<RouteRec>& routes) {
    std::string out = "ifindex " + std::to_string(ifindex) + "\n";
    for (const RouteRec& r : routes)
        out += FormatDottedQuad(r.r.gateway) + " " + std::to_string(r.r.metric) + " " + std::to_string(r.protocol) +
               " " + std::to_string(r.scope) + " " + std::to_string(r.type) + " " + std::to_string(r.table) + " " +
               FormatDottedQuad(r.prefsrc) + " " + std::to_string(r.nhflags) + "\n";
    return out;
}

bool ParseOwedRoutes(const std::string& text, int& ifindex, std::vector<RouteRec>& routes) {
    std::istringstream in(text);
    std::string word;
    if (!(in >> word) || word != "ifindex" || !(in >> ifindex)) return false;
    std::string gateway, prefsrc;
    unsigned long metric, protocol, scope, type, table, nhflags;
    while (in >> gateway >> metric >> protocol >> scope >> type >> table >> prefsrc >> nhflags) {
        auto gw = ParseDottedQuad(gateway);
        auto src = ParseDottedQuad(prefsrc);
        if (!gw || !src || protocol > 255 || scope > 255 || type > 255) return false;
        RouteRec r;
        r.r = {*gw, uint32_t(metric)};
        r.protocol = uint8_t(protocol);
        r.scope = uint8_t(scope);
        r.type = uint8_t(type);
        r.table = uint32_t(table);
        r.prefsrc = *src;
        r.nhflags = unsigned(nhflags);
        routes.push_back(r);
    }
    return in.eof();
}

// After an apply: when the link is switched off now, the kernel has dropped
// its default routes, so routes (what the link should have) are kept for it.
// Returns what the caller's reason says about it ("" when the link is on).
std::string OweRoutesIfSwitchedOff(Netlink& nl, const LinkRec& link, const std::vector<RouteRec>& routes,
                                   const std::string& stateDir) {
    int index = 0;
    unsigned flags = 0;
    if (!nl.LinkStateByName(link.name, index, flags) || index != link.index || (flags & IFF_UP)) return "";
    if (routes.empty()) return "; " + link.name + " was switched off meanwhile";
    std::string why;
    if (!base::WriteFileAtomic(OwedRoutesPath(stateDir, link.name), FormatOwedRoutes(link.index, routes), 0600, &why))
        return "; " + link.name + " was switched off meanwhile and its default routes are lost (" + why + ")";
    return "; " + link.name + " was switched off meanwhile: its default routes come back when it is switched on";
}

// Gives an up link the routes owed to it and forgets them. The caller holds
// the state directory's lock.
void GiveOwedRoutes(Netlink& nl, const LinkRec& link, const std::string& stateDir) {
    const std::string path = OwedRoutesPath(stateDir, link.name);
    std::string text;
    if (!(link.flags & IFF_UP) || !base::ReadWholeFile(path, text)) return;
    int ifindex = 0;
    std::vector<RouteRec> owed, current;
    // Owed to another link of the same name (made anew meanwhile): void.
    if (ParseOwedRoutes(text, ifindex, owed) && ifindex == link.index &&
        nl.DefaultRoutes(link.index, current, nullptr)) {
        for (const RouteRec& r : owed) {
            if (std::any_of(current.begin(), current.end(), [&](const RouteRec& c) { return c.r == r.r; })) continue;
            std::string why;
            if (!nl.AddRoute(link.index, r, &why))
                ReportServiceNote("adapter service: the default route owed to " + link.name +
                                  " could not be given back: " + why);
        }
    }
    unlink(path.c_str());
}

// GiveOwedRoutes under the state directory's lock, for the calls that do not
// hold it; nothing is locked when nothing is owed.
void GiveOwedRoutesLocking(Netlink& nl, const LinkRec& link, const std::string& stateDir) {
    struct stat st;
    if (!(link.flags & IFF_UP) || stat(OwedRoutesPath(stateDir, link.name).c_str(), &st) != 0) return;
    base::UniqueFd lock(open((stateDir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock && flock(lock.Get(), LOCK_EX) == 0) GiveOwedRoutes(nl, link, stateDir);
}

unsigned DhcpWaitMs() {
    return unsigned(std::clamp(SettingInt("DHCP_WAIT_MS", 10000), 0L, 600000L));
}

bool IsAdapterLink(const LinkRec& link) {
    return !(link.flags & IFF_LOOPBACK) && link.arptype != ARPHRD_LOOPBACK;
}

std::string ToProcessText(const std::string& osText) {
    std::string gbk;
    if (win::Utf8ToGbk(osText, gbk)) return gbk;
    return win::ToGbk(osText);
}

// The addresses of want that another machine answers for, found with one
// ARP probe on the link (only for addresses the link does not hold yet: the
// link's own are in force already). An adapter without ARP is not probed,
// and a probe that cannot be made finds nothing, as the page's own probe
// would.
std::vector<Ip4> FindDuplicates(const LinkRec& link, const std::vector<AddrRec>& current,
                                const std::vector<IfAddress>& want, std::vector<std::string>& notes) {
    std::vector<ArpProbe> probes;
    for (const IfAddress& a : want) {
        bool held =
            std::any_of(current.begin(), current.end(), [&](const AddrRec& c) { return c.a.address == a.address; });
        if (held) continue;
        ArpProbe p;
        p.address = htonl(a.address);
        probes.push_back(p);
    }
    std::vector<Ip4> duplicates;
    if (probes.empty() || link.arptype != ARPHRD_ETHER || (link.flags & IFF_NOARP)) return duplicates;
    DWORD r = ProbeAddresses(link.index, probes);
    if (r != NO_ERROR) {
        notes.push_back("the duplicate-address probe on " + link.name + " could not be made (error " +
                        std::to_string(r) + "); its addresses are put into force unprobed");
        return duplicates;
    }
    for (const ArpProbe& p : probes) {
        if (!p.answered) continue;
        duplicates.push_back(ntohl(p.address));
        notes.push_back("address " + FormatDottedQuad(ntohl(p.address)) + " is in use by " + FormatMac(p.mac, 6) +
                        " on the network of " + link.name + "; it is not put into force");
    }
    return duplicates;
}

// want without the duplicate addresses, and without the gateways that no
// remaining address reaches (the kernel would refuse them).
DesiredConfig WithoutDuplicates(const DesiredConfig& want, const std::vector<Ip4>& duplicates,
                                std::vector<std::string>& notes) {
    if (duplicates.empty()) return want;
    DesiredConfig out = want;
    std::erase_if(out.addresses, [&](const IfAddress& a) {
        return std::find(duplicates.begin(), duplicates.end(), a.address) != duplicates.end();
    });
    std::erase_if(out.gateways, [&](Ip4 g) {
        bool reached = std::any_of(out.addresses.begin(), out.addresses.end(), [&](const IfAddress& a) {
            Ip4 mask = PrefixToMask(a.prefix);
            return (a.address & mask) == (g & mask);
        });
        if (!reached)
            notes.push_back("gateway " + FormatDottedQuad(g) + " is left out with it: no address in force reaches it");
        return !reached;
    });
    return out;
}

class RealAdapters final : public IAdapterBackend {
public:
    long GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& adapters) override {
        adapters.clear();
        std::string error;
        Netlink nl;
        std::vector<LinkRec> links;
        std::vector<std::pair<int, AddrRec>> addrs;
        std::vector<std::pair<int, RouteRec>> routes;
        if (!nl.Open(&error) || !nl.Links(links, &error)) return Failed(error);
        std::string stateDir = AdapterStateDir();
        for (const LinkRec& link : links)
            if (IsAdapterLink(link)) GiveOwedRoutesLocking(nl, link, stateDir);
        if (!nl.Addresses(addrs, &error) || !nl.DefaultRoutes(routes, &error)) return Failed(error);
        // DNS servers in force are resolved's word when it keeps them.
        std::unique_ptr<resolved::Resolved> resolved = resolved::Resolved::Open();
        for (const LinkRec& link : links) {
            if (!IsAdapterLink(link) || !(link.flags & IFF_UP)) continue;
            _ADAPTER_INFO info;
            info.dwOpaque1 = uint32_t(link.index);
            info.strAdapterId = ToProcessText(link.name);
            info.strMacAddress = FormatMac(link.mac.data(), link.mac.size());
            for (const auto& [index, a] : addrs)
                if (index == link.index)
                    info.vecIpAddress.push_back(
                        {FormatDottedQuad(a.a.address), FormatDottedQuad(PrefixToMask(a.a.prefix)), 0});
            for (const auto& [index, r] : routes)
                if (index == link.index && r.r.gateway)
                    info.vecGateway.push_back({FormatDottedQuad(r.r.gateway), "", 0});
            bool dhcp = m_dhcp.IsRunning(stateDir, link.name);
            info.bAutoIp = dhcp;
            DnsState dns = DnsOf(stateDir, link.name, dhcp);
            info.bAutoDns = dns.autoDns;
            if (resolved)
                if (auto held = resolved->LinkDns(link.index, nullptr)) dns.servers = std::move(*held);
            for (Ip4 s : dns.servers) info.vecDns.push_back({FormatDottedQuad(s), "", 0});
            adapters.push_back(std::move(info));
        }
        return 0;
    }

    long SetAdapterIPInfo(_ADAPTER_INFO& info) override {
        t_lastError.clear();
        // An earlier apply's probe results no longer stand for this one.
        ForgetProbeResults();
        std::string error;
        DesiredConfig want;
        if (!ValidateRecord(info, want, &error)) return Failed(error);
        std::string name;
        if (!win::GbkToUtf8(info.strAdapterId, name) || name.empty()) return Failed("invalid adapter id");

        Netlink nl;
        LinkRec link;  // what the apply needs of it (no mac, alias or kind)
        if (!nl.Open(&error) || !nl.LinkBasicsByName(name, link, &error)) return Failed(error);
        if (!IsAdapterLink(link)) return Failed(name + " is not an adapter");
        if (!(link.flags & IFF_UP)) return Failed(name + " is switched off");

        // DNS goes to systemd-resolved when it runs, else to the resolver file.
        std::string stateDir = AdapterStateDir(), resolvPath;
        std::unique_ptr<resolved::Resolved> resolved = resolved::Resolved::Open();
        if (!EnsureStateDir(stateDir, &error) || (!resolved && !ResolvConfPath(resolvPath, &error)))
            return Failed(error);

        // One apply at a time per state directory, also across processes.
        base::UniqueFd lock(open((stateDir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock || flock(lock.Get(), LOCK_EX) != 0) return Failed("cannot lock " + stateDir + "/.lock");
        GiveOwedRoutes(nl, link, stateDir);
        return Apply(nl, link, want, stateDir, resolvPath, resolved.get());  // the lock goes with its owner
    }

    int RetrieveAdapterIdList(std::vector<tag_ADAPTER>& adapters, std::string& error) override {
        adapters.clear();
        Netlink nl;
        std::vector<LinkRec> links;
        std::string why;
        if (!nl.Open(&why) || !nl.Links(links, &why)) {
            error = ToProcessText(why);
            return int(Failed(why));
        }
        for (const LinkRec& link : links) {
            if (!IsAdapterLink(link)) continue;
            tag_ADAPTER a;
            a.strAdapterId = ToProcessText(link.name);
            a.strDisplayName = a.strAdapterId;
            std::string alias;
            if (!link.alias.empty() && win::Utf8ToGbk(link.alias, alias)) a.strDisplayName += " (" + alias + ")";
            adapters.push_back(std::move(a));
        }
        return 0;
    }

    int IsEnabled(const std::string& adapterId, COMMON_eNicState& state) override {
        LinkRec link;
        std::string error;
        if (!Lookup(adapterId, link, &error)) {
            state = COMMON_NIC_UNKNOWN;
            return int(Failed(error));
        }
        state = (link.flags & IFF_UP) ? COMMON_NIC_ENABLED : COMMON_NIC_DISABLED;
        return 0;
    }

    int EnableAdapter(const std::string& adapterId, COMMON_eNicState state, unsigned int timeoutMs) override {
        if (state != COMMON_NIC_ENABLED && state != COMMON_NIC_DISABLED) return int(Failed("unknown adapter state"));
        bool up = state == COMMON_NIC_ENABLED;
        std::string error, name;
        if (!win::GbkToUtf8(adapterId, name)) return int(Failed("invalid adapter id"));
        Netlink nl;
        LinkRec link;
        if (!nl.Open(&error) || !nl.LinkByName(name, link, &error)) return int(Failed(error));
        if (!IsAdapterLink(link)) return int(Failed(name + " is not an adapter"));
        if (!nl.SetLinkUp(link.index, up, &error) || !nl.WaitLinkState(link.index, up, timeoutMs, &error))
            return int(Failed(error));
        if (up && nl.LinkByName(name, link, nullptr)) GiveOwedRoutesLocking(nl, link, AdapterStateDir());
        return 0;
    }

    std::string LastFailureReason() override { return t_lastError.empty() ? "" : ToProcessText(t_lastError); }

private:
    bool Lookup(const std::string& adapterId, LinkRec& link, std::string* error) {
        std::string name;
        if (!win::GbkToUtf8(adapterId, name)) {
            *error = "invalid adapter id";
            return false;
        }
        Netlink nl;
        if (!nl.Open(error) || !nl.LinkByName(name, link, error)) return false;
        if (!IsAdapterLink(link)) {
            *error = name + " is not an adapter";
            return false;
        }
        return true;
    }

    // hasStateFile false: known to have no DNS state (not looked for).
    DnsState DnsOf(const std::string& stateDir, const std::string& ifname, bool dhcp, bool hasStateFile = true) {
        return DnsOfState(m_dhcp, stateDir, ifname, dhcp, hasStateFile);
    }

    // Every adapter's DNS servers, in adapter order, into the resolver file.
    // Only an adapter with a file here has servers (its DNS state, or the
    // record of its dhcpcd): those are found in one listing of the state
    // directory and looked up by name, so that the cost is that of the
    // adapters with DNS, not of every link of the machine.
    // applied, with its DNS state just kept (kept), needs no looking up.
    // before: the file as this reading found it, for putting it back (only
    // this writes the file during an apply: until it is read here, there is
    // nothing of ours to put back).
    bool WriteResolvConf(Netlink& nl, const std::string& stateDir, const std::string& path, std::string* error,
                         const LinkRec* applied = nullptr, const DnsState* kept = nullptr,
                         FileCopy* before = nullptr) {
        bool same = false;
        std::string content = ResolvConfText(nl, stateDir, path, applied, kept, before, same);
        return same || base::WriteFileAtomic(path, content, 0644, error, true);
    }

    // What WriteResolvConf writes; same: the file holds it already. applied
    // counts when its DNS state is not written yet, too.
    std::string ResolvConfText(Netlink& nl, const std::string& stateDir, const std::string& path,
                               const LinkRec* applied, const DnsState* kept, FileCopy* before, bool& same) {
        std::vector<std::pair<LinkRec, StateFiles>> adapters;
        bool appliedListed = false;
        for (const auto& [name, files] : ListStateFiles(stateDir)) {
            LinkRec link;
            if (applied && name == applied->name) {
                adapters.emplace_back(*applied, files);
                appliedListed = true;
                continue;
            }
            if ((files.dns || files.dhcpcd) && nl.LinkByName(name, link, nullptr) && IsAdapterLink(link))
                adapters.emplace_back(std::move(link), files);
        }
        if (applied && kept && !kept->autoDns && !appliedListed) adapters.emplace_back(*applied, StateFiles{true, false});
        std::stable_sort(adapters.begin(), adapters.end(),
                         [](const auto& a, const auto& b) { return a.first.index < b.first.index; });
        std::vector<Ip4> servers;
        for (const auto& [link, files] : adapters) {
            DnsState dns;
            if (applied && kept && link.index == applied->index && !kept->autoDns) {
                dns = *kept;
            } else {
                bool dhcp = files.dhcpcd && m_dhcp.IsRunning(stateDir, link.name);
                dns = DnsOf(stateDir, link.name, dhcp, files.dns);
            }
            servers.insert(servers.end(), dns.servers.begin(), dns.servers.end());
        }
        FileCopy now = Keep(path, 0644);
        std::string content = ComposeResolvConf(now.content, servers);
        same = now.existed && content == now.content;
        if (before) *before = std::move(now);
        return content;
    }

    // The resolver file of a fixed-DNS apply made and flushed while the link
    // changes (its content does not hang on them); decided: the content is
    // known, and then either the file holds it already (same) or it waits
    // in file.
    struct ResolvStage {
        bool decided = false;
        bool same = false;
        StagedFile file;
    };
    void StageResolvConf(Netlink& nl, const std::string& stateDir, const std::string& path, const LinkRec& link,
                         const DesiredConfig& want, FileCopy& before, ResolvStage& stage) {
        DnsState state;
        state.servers = want.dns;
        std::string content = ResolvConfText(nl, stateDir, path, &link, &state, &before, stage.same);
        if (!stage.same) stage.file = StagedFile::Stage(path, content, 0644);
        // Not staged: written the plain way at its step, which says why.
        stage.decided = stage.same || stage.file.staged();
    }

    // The adapter's DNS kept in the state directory, then put in force:
    // handed to resolved for its link when resolved keeps DNS, else every
    // adapter's servers written to the resolver file.
    // kept: the DNS state file as the apply found it (only this service
    // writes it, under the state directory's lock). resolvBefore: the
    // resolver file as it was before it is written (see WriteResolvConf).
    bool ApplyDns(Netlink& nl, const std::string& stateDir, const LinkRec& link, const DesiredConfig& want,
                  const std::string& resolvPath, resolved::Resolved* resolved, const FileCopy& kept, Steps& steps,
                  FileCopy& resolvBefore, std::string* error, ResolvStage* stage = nullptr) {
        DnsState state;
        state.autoDns = want.autoDns;
        if (!want.autoDns) state.servers = want.dns;
        if (!steps.Next(error)) return false;
        const std::string text = FormatDnsState(state);
        if (!(kept.existed && kept.content == text) &&
            !base::WriteFileAtomic(DnsStatePath(stateDir, link.name), text, 0600, error, false))
            return false;
        if (!steps.Next(error)) return false;
        if (resolved) {
            DnsState now = DnsOf(stateDir, link.name, m_dhcp.IsRunning(stateDir, link.name));
            return resolved->SetLinkDns(link.index, link.name, want.autoDns, now.servers, error);
        }
        if (stage && stage->decided) return stage->same || stage->file.Commit(error);
        return WriteResolvConf(nl, stateDir, resolvPath, error, &link, &state, &resolvBefore);
    }

    long Apply(Netlink& nl, const LinkRec& link, const DesiredConfig& asked, const std::string& stateDir,
               const std::string& resolvPath, resolved::Resolved* resolved) {
        std::string error;
        // With fixed DNS the resolver file's content is known now: it is made
        // and flushed while the link is read and changed (see ResolvStage).
        FileCopy resolvBefore;  // taken when the resolver file is read for writing
        ResolvStage stage;
        if (!asked.autoIp && !asked.autoDns && !resolved)
            StageResolvConf(nl, stateDir, resolvPath, link, asked, resolvBefore, stage);
        LinkCopy before;  // its routes are kept once it is known how (KeepRoutes)
        if (!nl.Addresses(link.index, before.addrs, &error)) return Failed(error);
        std::vector<std::string> notes;
        DesiredConfig want = asked;
        if (!asked.autoIp)
            want = WithoutDuplicates(asked, FindDuplicates(link, before.addrs, asked.addresses, notes), notes);
        for (const std::string& note : notes) ReportServiceNote("adapter service: " + note);
        FileCopy dnsBefore = Keep(DnsStatePath(stateDir, link.name), 0600);
        bool wasDhcp = m_dhcp.IsRunning(stateDir, link.name);
        Steps steps;
        bool ok = true;

        if (!want.autoIp) {
            std::vector<AddrRec> addrs;
            for (const IfAddress& a : want.addresses) addrs.push_back(FixedAddress(a));
            std::vector<RouteRec> routes;
            for (size_t i = 0; i < want.gateways.size(); ++i)
                routes.push_back(FixedRoute({want.gateways[i], GatewayMetric(i)}));
            // Under dhcpcd they are read: it may take them itself as it stops.
            const bool take = !wasDhcp && EveryAddressGoes(before.addrs, addrs);
            if (!take && !KeepRoutes(nl, link.index, false, steps, before, &error)) return Failed(error);
            LinkCopy now = before;  // the link as the change starts from it
            if (take) {
                ok = KeepRoutes(nl, link.index, true, steps, before, &error);
                now.routes.clear();
            }
            if (ok && wasDhcp) {
                ok = steps.Next(&error);
                if (ok) m_dhcp.Stop(stateDir, link.name);
            }
            ok = ok && ApplyLink(nl, link.index, addrs, routes, &steps, &error, wasDhcp ? nullptr : &now);
            ok = ok &&
                 ApplyDns(nl, stateDir, link, want, resolvPath, resolved, dnsBefore, steps, resolvBefore, &error, &stage);
            if (!ok) {
                std::string putBack = PutBackLink(nl, link.index, before);
                if (!wasDhcp) {
                    std::string off = OweRoutesIfSwitchedOff(nl, link, before.routes, stateDir);
                    if (!off.empty()) putBack = off;
                }
                if (wasDhcp && !m_dhcp.IsRunning(stateDir, link.name)) {
                    // dhcpcd managed the adapter before: hand it back, and let
                    // it bring back its own routes (they hang on a subnet
                    // route of dhcpcd's, which is no default route of ours).
                    std::string why;
                    Lease lease;
                    putBack.clear();
                    if (!m_dhcp.Start(stateDir, link.name, &why) ||
                        !m_dhcp.WaitLease(stateDir, link.name, link.index, DhcpWaitMs(), lease, &why))
                        putBack = "; handing the adapter back to dhcpcd failed: " + why;
                }
                PutBack(dnsBefore, false);
                PutBack(resolvBefore, true);
                return Failed(error + putBack);
            }
            // Switched off at the last moment: the routes just made are gone.
            std::string off = OweRoutesIfSwitchedOff(nl, link, routes, stateDir);
            if (!off.empty()) ReportServiceNote("adapter service: applied to " + link.name + off);
            return 0;
        }

        // Automatic address.
        if (!wasDhcp) {
            // The fixed settings go; dhcpcd brings the adapter's own.
            const bool take = EveryAddressGoes(before.addrs, {});
            if (!take && !KeepRoutes(nl, link.index, false, steps, before, &error)) return Failed(error);
            LinkCopy now = before;
            if (take) {
                ok = KeepRoutes(nl, link.index, true, steps, before, &error);
                now.routes.clear();
            }
            ok = ok && ApplyLink(nl, link.index, {}, {}, &steps, &error, &now);
            ok = ok && steps.Next(&error) && m_dhcp.Start(stateDir, link.name, &error);
        }
        Lease lease;
        ok = ok && m_dhcp.WaitLease(stateDir, link.name, link.index, DhcpWaitMs(), lease, &error);
        ok = ok && ApplyDns(nl, stateDir, link, want, resolvPath, resolved, dnsBefore, steps, resolvBefore, &error);
        if (!ok) {
            if (!wasDhcp) {
                m_dhcp.Stop(stateDir, link.name);
                std::string putBack = PutBackLink(nl, link.index, before);
                std::string off = OweRoutesIfSwitchedOff(nl, link, before.routes, stateDir);
                error += off.empty() ? putBack : off;
            }
            PutBack(dnsBefore, false);
            PutBack(resolvBefore, true);
            return Failed(error);
        }
        return 0;
    }

    DhcpManager m_dhcp;
};

}  // namespace

std::string LastAdapterError() {
    return t_lastError;
}

std::string AdapterStateDir() {
    std::string dir = Setting("STATE_DIR", "");
    return dir.empty() ? DefaultStateDir() : dir;
}

}  // namespace suite::adapters

namespace suite {

IAdapterBackend& RealAdapterBackend() {
    static adapters::RealAdapters backend;
    return backend;
}

}  // namespace suite
