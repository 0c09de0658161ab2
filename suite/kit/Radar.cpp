/*
 * Forwards Show and Close to the host's radar sink once per change of state, and closes on
 * destruction if still shown.
 */
#include "suite/SuiteRadar.h"

#include "suite/KitHost.h"

CRadar::CRadar(HWND owner) : m_hOwner(owner) {}

CRadar::~CRadar() {
    Close();
}

void CRadar::Show() {
    if (m_bShown) return;
    m_bShown = true;
    if (auto* sink = suite::RadarSink()) sink->RadarShow(m_hOwner);
}

void CRadar::Close() {
    if (!m_bShown) return;
    m_bShown = false;
    if (auto* sink = suite::RadarSink()) sink->RadarClose(m_hOwner);
}
