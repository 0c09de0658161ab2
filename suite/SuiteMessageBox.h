// The suite's message box: modal to its parent; returns the button pressed.
// Style 0x30 shows the warning look, 0 the plain one. The trailing texts
// give the title, the OK caption and, when not empty, a Cancel button.
#pragma once

#include <string>

class CWnd;

int VELKMessageBox(std::string text, unsigned int style, unsigned int defaultButton, CWnd* parent, std::string title,
                   std::string okText, std::string cancelText);
