/*
 * Turns the kernel's records of one adapter into a LiveAdapter and writes that as the status
 * message. ReadKernelState looks up the link by name, asks for addresses and default routes by its
 * index, and passes all to ComposeLiveAdapter, which asks the kernel nothing itself. StatusMessage
 * works from the finished value alone.
 */
#include "host/LiveStatus.h"

#include <linux/if_addr.h>
#include <linux/if.h>

#include "host/JsonWriter.h"
#include "suite/services/AdapterCore.h"
#include "win/Text.h"

namespace host {

using suite::adapters::AddrRec;
using suite::adapters::FormatDottedQuad;
using suite::adapters::LinkRec;
using suite::adapters::RouteRec;

LiveAdapter ComposeLiveAdapter(const std::string& id, const LinkRec* link, const std::vector<AddrRec>& addresses,
                               const std::vector<RouteRec>& routes, std::vector<uint32_t> dns, uint32_t leaseAddress) {
    LiveAdapter out;
    out.id = id;
    if (!link) return out;
    // The order matters: a link that is switched off is Off whatever its carrier, so IFF_LOWER_UP
    // counts only once IFF_UP is set.
    if (!(link->flags & IFF_UP)) out.link = LiveAdapter::Link::Off;
    else if (!(link->flags & IFF_LOWER_UP)) out.link = LiveAdapter::Link::NoCarrier;
    else out.link = LiveAdapter::Link::Up;
    // A hardware address of zeros is none (a loopback or a tunnel).
    bool anyByte = false;
    for (uint8_t b : link->mac) anyByte = anyByte || b != 0;
    if (anyByte) out.mac = suite::adapters::FormatMac(link->mac.data(), link->mac.size());
    for (const AddrRec& a : addresses) {
        // A DHCP client gives its address the lease's lifetime; a fixed
        // address is permanent.
        bool leased = !(a.flags & IFA_F_PERMANENT) || (leaseAddress && a.a.address == leaseAddress);
        out.addresses.push_back({a.a.address, a.a.prefix, leased});
    }
    for (const RouteRec& r : routes)
        if (r.r.gateway) out.gateways.push_back(r.r.gateway);
    out.dns = std::move(dns);
    return out;
}

bool ReadKernelState(const std::string& id, LiveAdapter& out, uint32_t leaseAddress, std::string* error) {
    suite::adapters::Netlink nl;
    if (!nl.Open(error)) return false;
    LinkRec link;
    std::string missing;
    if (!nl.LinkByName(id, link, &missing)) {
        // Replaces out as a whole, so DNS servers the caller put in earlier are dropped along with
        // the rest.
        out = ComposeLiveAdapter(id, nullptr, {}, {}, {}, 0);
        return true;
    }
    std::vector<AddrRec> addresses;
    std::vector<RouteRec> routes;
    if (!nl.Addresses(link.index, addresses, error) || !nl.DefaultRoutes(link.index, routes, error)) return false;
    // The DNS servers already in out move through the composed value and back; networkManager
    // returns to false, so a caller sets it after this call. When a query above fails, out stays
    // as it was.
    out = ComposeLiveAdapter(id, &link, addresses, routes, std::move(out.dns), leaseAddress);
    return true;
}

const char* LinkName(LiveAdapter::Link link) {
    switch (link) {
    case LiveAdapter::Link::Gone: return "gone";
    case LiveAdapter::Link::Off: return "off";
    case LiveAdapter::Link::NoCarrier: return "nocarrier";
    case LiveAdapter::Link::Up: return "up";
    }
    return "gone";
}

std::string StatusMessage(const LiveAdapter* a, size_t clients) {
    std::string o;
    JsonWriter w(o);
    w.BeginObject().Key("t").String("status").Key("clients").Int(static_cast<int64_t>(clients));
    // The key is written for both branches, so each must write exactly one value.
    w.Key("adapter");
    if (!a) {
        w.Null();
    } else {
        w.BeginObject();
        w.Key("id").String(a->id);
        w.Key("link").String(LinkName(a->link));
        w.Key("addresses").BeginArray();
        for (const LiveAddress& x : a->addresses) {
            w.BeginObject();
            w.Key("address").String(FormatDottedQuad(x.address));
            w.Key("prefix").Int(x.prefix);
            w.Key("dhcp").Bool(x.leased);
            w.EndObject();
        }
        w.EndArray();
        w.Key("gateways").BeginArray();
        for (uint32_t g : a->gateways) w.String(FormatDottedQuad(g));
        w.EndArray();
        w.Key("dns").BeginArray();
        for (uint32_t d : a->dns) w.String(FormatDottedQuad(d));
        w.EndArray();
        w.Key("mac").String(a->mac);
        w.Key("via").String(a->networkManager ? "networkmanager" : "kernel");
        w.EndObject();
    }
    w.EndObject();
    return o;
}

std::string AdapterIdOfListLine(const std::string& line) {
    // "eth0 (LAN)" gives "eth0"; without a space, find returns npos and substr takes the whole
    // line.
    std::string id = line.substr(0, line.find(' '));
    std::string utf8;
    if (id.empty() || !win::GbkToUtf8(id, utf8)) return "";
    return utf8;
}

}  // namespace host
