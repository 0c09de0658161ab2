// The apply pipeline (see ApplyPipeline.h).
#include "apply/ApplyPipeline.h"

#include <arpa/inet.h>

#include <vector>

#include "apply/AddressRules.h"
#include "apply/ConflictProbe.h"
#include "apply/PageMessages.h"
#include "suite/SuiteEventLog.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteSystem.h"

namespace {

// Lines of the event-log records, one per failure.
const int kLineProxyFailedWithSetting = 698;
const int kLineProxyFailedWithoutSetting = 714;
const int kLineAdapterFailed = 750;

// The record's fields are fixed; the reason the service gave goes beside them.
void LogApplyFailure(int line, const char* message, const std::string& reason) {
    WriteSysEventLog("VELKClient.exe", "Wed Mar  1 21:59:35 2017", "DlgTcpipConfig",
                     "CDlgTcpipConfig::OnBnClickedButtonApply", line, message, "一般问题", reason);
}

_ADDRESS_ENTRY NewEntry(const std::string& address, const std::string& mask) {
    _ADDRESS_ENTRY entry;
    entry.strAddress = address;
    entry.strMask = mask;
    entry.dwOpaque = 0;
    return entry;
}

// Entry 2 of a list: written (address, and the mask when one is given) or
// added when the field holds an address, removed when the field is blank.
// The entries after it keep their order.
void SetSecondEntry(std::vector<_ADDRESS_ENTRY>& list, bool given, const std::string& address,
                    const std::string* mask) {
    if (given) {
        if (list.size() > 1) {
            list[1].strAddress = address;
            if (mask) list[1].strMask = *mask;
        } else {
            list.push_back(NewEntry(address, mask ? *mask : std::string()));
        }
    } else if (list.size() > 1) {
        list.erase(list.begin() + 1);
    }
}

// A stored address as the control shows it: "" blanks it.
bool ControlAddress(const std::string& stored, ApplyAddress& out) {
    if (stored.empty()) {
        out = ApplyAddress{};
        return true;
    }
    if (!IsCanonicalAddressText(stored)) return false;
    in_addr parsed;
    inet_pton(AF_INET, stored.c_str(), &parsed);
    out.text = stored;
    out.value = ntohl(parsed.s_addr);
    return true;
}

}  // namespace

const char* ApplyOutcomeText(ApplyOutcome outcome) {
    switch (outcome) {
    case ApplyOutcome::kInvalidAddress:
        return applytext::kInvalidAddress;
    case ApplyOutcome::kInvalidMask:
    case ApplyOutcome::kInvalidMask2:
        return applytext::kInvalidMask;
    case ApplyOutcome::kGatewayOutsideSubnet:
        return applytext::kGatewayOutsideSubnet;
    case ApplyOutcome::kAdapterFailed:
        return applytext::kApplyFailed;
    case ApplyOutcome::kAddressConflict:
        return applytext::kAddressConflict;
    case ApplyOutcome::kProxyFailed:
        return applytext::kProxyFailed;
    case ApplyOutcome::kSucceeded:
        return applytext::kApplySucceeded;
    }
    return applytext::kApplyFailed;
}

bool ApplyOutcomeIsError(ApplyOutcome outcome) {
    return outcome != ApplyOutcome::kSucceeded;
}

ApplyOutcome CheckStaticAddresses(uint32_t address, uint32_t mask, uint32_t address2, uint32_t mask2) {
    if (!IsValidIpAddress(address)) return ApplyOutcome::kInvalidAddress;
    if (!IsValidSubnetMask(mask)) return ApplyOutcome::kInvalidMask;
    // The second pair is optional: without a second address its mask is
    // not looked at.
    if (address2 == 0) return ApplyOutcome::kSucceeded;
    if (!IsValidSubnetMask(mask2)) return ApplyOutcome::kInvalidMask2;
    return ApplyOutcome::kSucceeded;
}

bool GatewayInSubnet(const _ADAPTER_INFO& record) {
    // Only the first address and the first gateway are compared.
    if (record.vecIpAddress.empty() || record.vecGateway.empty()) return true;
    const _ADDRESS_ENTRY& first = record.vecIpAddress[0];
    return IsSameSubnet(first.strAddress, first.strMask, record.vecGateway[0].strAddress);
}

ApplyOutcome PrepareRecord(const ApplyForm& form, _ADAPTER_INFO& record) {
    // Fixed addresses must hold up before anything is written.
    if (!form.autoIp) {
        ApplyOutcome rules =
            CheckStaticAddresses(form.address.value, form.mask.value, form.address2.value, form.mask2.value);
        if (rules != ApplyOutcome::kSucceeded) return rules;
    }

    // From here on the record holds the form, whatever follows.
    record.bAutoIp = form.autoIp;
    record.bAutoDns = form.autoDns;
    if (!record.bAutoIp) {
        std::vector<_ADDRESS_ENTRY>& ips = record.vecIpAddress;
        if (!ips.empty()) {
            ips[0].strAddress = form.address.text;
            ips[0].strMask = form.mask.text;
        } else {
            ips.push_back(NewEntry(form.address.text, form.mask.text));
        }
        SetSecondEntry(ips, form.address2.value != 0, form.address2.text, &form.mask2.text);

        std::vector<_ADDRESS_ENTRY>& gateways = record.vecGateway;
        if (!gateways.empty()) gateways[0].strAddress = form.gateway.text;
        else gateways.push_back(NewEntry(form.gateway.text, ""));
        SetSecondEntry(gateways, form.gateway2.value != 0, form.gateway2.text, nullptr);
    }

    // The gateway's subnet, on what the record now holds.
    if (!GatewayInSubnet(record)) return ApplyOutcome::kGatewayOutsideSubnet;

    // DNS servers, also when they are obtained automatically; a blank
    // alternate field goes in as "0.0.0.0", which the service reads as none.
    std::vector<_ADDRESS_ENTRY>& dns = record.vecDns;
    if (!dns.empty()) dns[0].strAddress = form.dns1.text;
    else dns.push_back(NewEntry(form.dns1.text, ""));
    if (dns.size() > 1) dns[1].strAddress = form.dns2.text;
    else dns.push_back(NewEntry(form.dns2.text, ""));
    return ApplyOutcome::kSucceeded;
}

ApplyOutcome RunApply(const ApplyForm& form, _ADAPTER_INFO& record, const ApplyHooks& hooks) {
    ApplyOutcome prepared = PrepareRecord(form, record);
    if (prepared != ApplyOutcome::kSucceeded) return prepared;

    // The browser proxy, from the panel; the port is cut to its low 16 bits.
    if (hooks.beforeProxy) hooks.beforeProxy(form.proxySetting);
    COMMON_ServerAddress request;
    request.strHost = form.proxyAddress;
    request.nPort = static_cast<uint16_t>(form.proxyPort);
    bool enableProxy = form.proxySetting && form.useProxy;
    std::string proxyError;
    bool proxyFailed = CIEMgr::SetIEProxy(request, enableProxy, proxyError) != 0;
    if (proxyFailed)
        LogApplyFailure(form.proxySetting ? kLineProxyFailedWithSetting : kLineProxyFailedWithoutSetting,
                        applytext::kProxyFailed, proxyError);

    // The adapter and the probe, under the busy animation.
    if (hooks.busyStart) hooks.busyStart();
    auto busyEnd = [&hooks] {
        if (hooks.busyStart && hooks.busyEnd) hooks.busyEnd();
    };
    if (CAdapterInfo::SetAdapterIPInfo(record) != 0) {
        busyEnd();
        LogApplyFailure(kLineAdapterFailed, applytext::kAdapterFailed, CAdapterInfo::LastFailureReason());
        return ApplyOutcome::kAdapterFailed;
    }
    if (!record.bAutoIp && !record.strMacAddress.empty() && !form.address.text.empty() &&
        IsAddressConflict(form.address.text, record.strMacAddress)) {
        busyEnd();
        return ApplyOutcome::kAddressConflict;
    }
    busyEnd();
    // A proxy that could not be set is a failure the user hears of; the
    // adapter's settings are in force all the same.
    return proxyFailed ? ApplyOutcome::kProxyFailed : ApplyOutcome::kSucceeded;
}

bool IsCanonicalAddressText(const std::string& text) {
    if (text.empty()) return true;
    int fields = 0;
    size_t i = 0;
    while (i <= text.size()) {
        size_t dot = text.find('.', i);
        std::string part = text.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        if (part.empty() || part.size() > 3) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        if (part.size() > 1 && part[0] == '0') return false;
        if (std::stoi(part) > 255) return false;
        ++fields;
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    return fields == 4;
}

bool FormFromSavedConfig(const SavedIpConfig& config, ApplyForm& form, std::string* field) {
    form = ApplyForm{};
    form.autoIp = config.bAutoIp;
    form.autoDns = config.bAutoDns;
    const struct {
        const char* name;
        const std::string& stored;
        ApplyAddress& to;
    } addresses[] = {
        {"ip", config.strIp, form.address},           {"mask", config.strMask, form.mask},
        {"gateway", config.strGateway, form.gateway}, {"dns1", config.strDns1, form.dns1},
        {"dns2", config.strDns2, form.dns2},          {"ip2", config.strIp2, form.address2},
        {"mask2", config.strMask2, form.mask2},       {"gateway2", config.strGateway2, form.gateway2},
    };
    for (const auto& a : addresses) {
        if (!ControlAddress(a.stored, a.to)) {
            if (field) *field = a.name;
            return false;
        }
    }
    ApplyAddress proxy;
    if (!ControlAddress(config.strProxyAddress, proxy)) {
        if (field) *field = "proxyAddress";
        return false;
    }
    form.proxyAddress = proxy.text;
    form.proxySetting = config.bProxySetting;
    form.useProxy = config.bUseProxy;
    // The port box holds digits only; its number is read as GetDlgItemInt
    // reads it (nothing readable gives 0).
    form.proxyPort = 0;
    const std::string& port = config.strProxyPort;
    bool digits = !port.empty() && port.size() <= 9;
    for (char c : port)
        if (c < '0' || c > '9') digits = false;
    if (digits) form.proxyPort = std::stoi(port);
    return true;
}
