// The apply pipeline without its windows: the form's values in, the
// adapter's record written, the browser proxy and the adapter service
// called, the new address probed, one outcome out. The page
// (OnBnClickedButtonApply) and the command line (`config apply`) both run
// it; each tells the user the outcome its own way, with the same texts
// (ApplyOutcomeText).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "configs/SavedIpConfig.h"
#include "suite/SuiteTypes.h"

// What the form holds at the click: each address as the IP address
// controls give it, its text (a blank control reads "0.0.0.0") and its value
// (first field in the top byte, blank = 0).
struct ApplyAddress {
    std::string text = "0.0.0.0";
    uint32_t value = 0;
};

struct ApplyForm {
    bool autoIp = false;  // radio "自动获取IP地址"
    bool autoDns = false;  // radio "自动获得DNS服务器地址"
    ApplyAddress address, mask, gateway, dns1, dns2, address2, mask2, gateway2;
    bool proxySetting = false;  // check box "启用该设置功能"
    bool useProxy = false;  // check box "使用代理服务器"
    std::string proxyAddress = "0.0.0.0";  // the proxy address control's text
    int proxyPort = 0;  // the port box read as a signed integer (0 when unreadable)
};

// The ends of one apply, in the order the pipeline can reach them.
enum class ApplyOutcome {
    kInvalidAddress,  // first address blank
    kInvalidMask,  // first mask not one run of leading one-bits
    kInvalidMask2,  // second address given, its mask not valid
    kGatewayOutsideSubnet,  // first gateway outside the first address's subnet
    kAdapterFailed,  // the adapter service refused the record
    kAddressConflict,  // another machine answers for the new address
    kProxyFailed,  // the adapter took the settings, the browser proxy did not
    kSucceeded,
};

// The text the user is shown for an outcome (GBK), and whether it is an
// error (message box style 0x30) rather than a confirmation (style 0).
const char* ApplyOutcomeText(ApplyOutcome outcome);
bool ApplyOutcomeIsError(ApplyOutcome outcome);

// The rules of a fixed address in their order, on the controls' values:
// the first address given, its mask valid, and the second mask valid when a
// second address is given. kSucceeded when they all hold.
ApplyOutcome CheckStaticAddresses(uint32_t address, uint32_t mask, uint32_t address2, uint32_t mask2);

// The gateway rule on a record: its first gateway in the subnet of its
// first address (true when either list is empty).
bool GatewayInSubnet(const _ADAPTER_INFO& record);

// What the pipeline lets its caller do between its steps.
struct ApplyHooks {
    // Right before the browser proxy is set: whether the proxy setting is on
    // (the page enables "使用代理服务器" by it).
    std::function<void(bool proxySetting)> beforeProxy;
    // Around the adapter step and the probe (the page's busy animation):
    // busyEnd runs exactly once when busyStart did, before the outcome is
    // returned.
    std::function<void()> busyStart;
    std::function<void()> busyEnd;
};

// The pipeline's first steps, which change nothing outside the record: the
// rules of a fixed address (not when autoIp), the form written into the
// record, the gateway rule, DNS. kSucceeded when the record is ready for
// the adapter service; the record keeps what was written into it.
ApplyOutcome PrepareRecord(const ApplyForm& form, _ADAPTER_INFO& record);

// Runs the pipeline on the adapter's record: PrepareRecord, then the
// browser proxy, the adapter service, the conflict probe. The
// record keeps what was written into it whatever the outcome; failures of
// the proxy and adapter steps go to the event log.
ApplyOutcome RunApply(const ApplyForm& form, _ADAPTER_INFO& record, const ApplyHooks& hooks = {});

// The form as the page shows a saved configuration (ShowSavedConfig) and
// then reads it at the click. False, with the field's name in *field, when
// a stored address is neither empty nor a dotted quad of four numbers 0 to
// 255 without leading zeros, which the page's controls never store.
bool FormFromSavedConfig(const SavedIpConfig& config, ApplyForm& form, std::string* field = nullptr);

// An address text as the page's controls give it back ("" for blank), or
// false when the text is not one they could hold.
bool IsCanonicalAddressText(const std::string& text);
