// The host's lines on standard error go through base/Log.h, so that every
// line of the program has the same form,
// "velk-client: <UTC time> <level>: <text>".
#pragma once

#include "base/Log.h"

namespace host::log {

using base::log::Error;
using base::log::Info;
using base::log::Level;
using base::log::Warning;
using base::log::Write;

}  // namespace host::log
