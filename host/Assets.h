#pragma once

#include <vector>

#include "host/WebServer.h"

namespace host {

// The front end's files as the server hands them out.
std::vector<WebAsset> FrontEndAssets();

}  // namespace host
