#pragma once
// One command call from a page, as the host hands it to the application's dispatcher.

#include "host/reply.h"

#include <optional>
#include <string>

namespace pemola::host {

struct Invocation {
    std::string command;                  // the name exactly as the page sent it
    std::optional<std::string> args_json; // the argument object as JSON text; empty when none was sent
    std::string window_label;             // the calling window, "main" or "pop-<id>"
    Reply reply;                          // answer exactly once, from any thread
};

} // namespace pemola::host
