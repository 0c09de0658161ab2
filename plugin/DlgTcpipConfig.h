// The TCP/IP quick-configuration page.
#pragma once

#include <string>
#include <vector>

#include "configs/ConfigColumn.h"
#include "configs/DlgName.h"
#include "configs/SavedIpConfig.h"
#include "plugin/resource.h"
#include "suite/SuiteConfigFile.h"
#include "suite/SuitePageBase.h"
#include "suite/SuiteTypes.h"
#include "suite/SuiteVisual.h"

class CDlgTcpipConfig : public CDlgSubPage {
    DECLARE_DYNAMIC(CDlgTcpipConfig)
public:
    CDlgTcpipConfig(CWnd* pParent = nullptr);
    ~CDlgTcpipConfig() override;
    enum { IDD = IDD_TCPIP_CONFIG };

    BOOL DestroyWindow() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()

    // ---- handlers of the message map ----
    afx_msg void OnCbnSelchangeComboAdapter();
    afx_msg void OnBnClickedRadioAutoIp();
    afx_msg void OnBnClickedRadioStaticIp();
    afx_msg void OnBnClickedRadioAutoDns();
    afx_msg void OnBnClickedRadioStaticDns();
    afx_msg void OnBnClickedButtonApply();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnBnClickedButtonEnableNic();
    afx_msg void OnBnClickedCheckProxySetting();
    afx_msg void OnBnClickedCheckUseProxy();
    afx_msg void OnEnKillfocusEditProxyPort();
    afx_msg LRESULT OnConfigNameEntered(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnConfigNameAccepted(WPARAM wParam, LPARAM lParam);
    afx_msg void OnBnClickedStaticBack();
    afx_msg void OnBnClickedButtonNewConfig();
    afx_msg void OnBnClickedButtonSave();
    afx_msg void OnBnClickedButtonDelete();
    // Entries for ids and a message that nothing on this page produces.
    afx_msg void OnBnClickedLinkAutoIp();
    afx_msg void OnBnClickedLinkAutoDns();
    afx_msg void OnBnClickedButtonClose();
    afx_msg LRESULT OnPagePrivateMessage(WPARAM wParam, LPARAM lParam);
    // The wheel over the column's empty space reaches the page.
    afx_msg LRESULT OnMouseWheel(WPARAM wParam, LPARAM lParam);

    // ---- page operations ----
    // Adapter view
    void FillAdapterCombo();
    // The settings record of an adapter: the first with an equal id, or null.
    _ADAPTER_INFO* FindAdapterInfo(const std::string& adapterId);
    void ShowSelectedAdapter();
    void EnableStaticIpFields(bool isStatic);
    void SetAddressRanges();
    // Applying settings
    bool ValidateStaticAddresses();
    void LoadCurrentSettings();
    void HandleMaskFieldPress(const MSG* pMsg);
    // Saved configurations
    void ReloadSavedConfigs();
    // placeNewConfig: the new-configuration button moves below it.
    void AddConfigButton(std::string caption, bool placeNewConfig = true);
    void PlaceNewConfigButton();
    // After a write or delete of the page's own that succeeded: true when
    // nothing but that change touched the file since the list was last in
    // step with it, so that the list may follow the one change instead of
    // being read again whole. Reads the file's state first (a change by
    // another program since shows then).
    bool ListFollowsOwnChange(const std::string& key);
    // The name just stored is the file's last key and the only new one.
    bool NewKeyIsLast(const std::string& name);
    // The one change, as ReloadSavedConfigs would show it afterwards.
    void AppendSavedConfig(const std::string& name);
    void RemoveSavedConfig(size_t record);
    // What a rebuild leaves: only "我的配置" checked, the live settings loaded.
    void ResetConfigList();
    void SelectConfigButton(int index);
    void ShowSavedConfig(int index);
    SavedIpConfig SavedRecord(size_t index);
    void FillFormFromConfig(const SavedIpConfig& config);
    void CollectFormConfig(SavedIpConfig& config);
    void SaveNewConfig();
    void SaveIntoSelectedConfig();
    void AskForConfigName();
    void HandleConfigButtonRelease(const MSG* pMsg);
    void HandleConfigButtonKey(const MSG* pMsg);
    // The column window of the configuration buttons, made for each window
    // of the page; its scrolling after the buttons were laid out.
    void EnsureConfigColumn();
    void UpdateConfigColumn();
    void SetDeleteButtonEnabled(bool enabled);
    // Appearance
    void ApplyAppearance();
    void ApplyFonts();
    // The page's own sizes and places are pixels as laid out for its font at
    // 96 dots per inch (base units 6 x 12); these give them in the page's
    // dialog units as they are, so that they grow with the template's
    // controls on a denser display.
    int PageX(int px) const;
    int PageY(int py) const;

    // ---- members, in declaration order ----
    std::string m_strNewConfigName;
    std::vector<SavedIpConfigEntry> m_vecSavedConfigs;
    CDlgName m_dlgName;
    std::vector<tag_ADAPTER> m_vecAdapterIds;
    std::vector<_ADAPTER_INFO> m_vecAdapterInfo;
    CComboBox m_comboAdapter;
    CCryptConfigFile m_configFile;
    COMMON_ServerAddress m_proxyServer;
    bool m_bProxySetting = false;
    bool m_bUseProxy = false;
    CImageButtonX m_btnEnableNic;
    CImageButtonX m_btnApply;
    CStaticText m_stcIpLabel;  // 13360
    CStaticText m_stcMaskLabel;  // 13375
    CStaticText m_stcGatewayLabel;  // 13354
    CStaticText m_stcDns1Label;  // 13371
    CStaticText m_stcDns2Label;  // 13374
    CStaticText m_stcAdapterLabel;  // 13350
    CIPAddressCtrl m_ipAddress;
    CIPAddressCtrl m_ipMask;
    CIPAddressCtrl m_ipGateway;
    CIPAddressCtrl m_ipDns1;
    CIPAddressCtrl m_ipDns2;
    CIPAddressCtrl m_ipAddress2;
    CIPAddressCtrl m_ipMask2;
    CIPAddressCtrl m_ipGateway2;
    HMODULE m_hResModule = nullptr;
    std::vector<CImageButtonX*> m_vecConfigButtons;
    // The file's change count when the list was last in step with it.
    uint64_t m_nListChangeCount = 0;
    int m_nSelectedConfig = 0;
    CStaticText m_stcIp2Label;  // 13361
    CStaticText m_stcMultiIpHeading;  // 13365
    CStaticText m_stcMask2Label;  // 13376
    CStaticText m_stcProxyHeading;  // 13358
    CStaticText m_stcProxyAddrLabel;  // 13372
    CStaticText m_stcProxyPortLabel;  // 13373
    CStaticText m_stcGateway2Label;  // 13355
    CStaticText m_stcTitle;  // 13377
    BOOL m_bNewConfig = 0;
    BOOL m_bMyConfigSelected = 0;
    CStaticText m_stcBack;
    CImageButtonX m_btnNewConfig;
    CStaticText m_stcAdvancedHeading;  // 13492
    CStaticText m_stcTcpipHeading;  // 13491
    CStaticText m_stcDnsHeading;  // 13493
    CImageButtonX m_btnDelete;
    CImageButtonX m_btnSave;
    CPNGPicture m_picIcon;
    // Fonts of the entry controls; they live as long as the page object, so
    // they outlast every control that uses them.
    CFont m_fontEntry;
    CFont m_fontDensity;
    // The window the configuration buttons live in: it clips and scrolls
    // them once they outgrow the page.
    CConfigColumn m_wndConfigColumn;
};
