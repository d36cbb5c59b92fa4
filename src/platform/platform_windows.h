// What the Windows platform layer shows its tests beyond platform.h.
#pragma once

#include <string>

namespace runavg::platform {

// The system's text for an error as the end of one of our lines: without its
// line end, the spaces before it and its closing full stop, in any script.
std::wstring trim_message(std::wstring text);

}  // namespace runavg::platform
