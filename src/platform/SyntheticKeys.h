#pragma once

#include <chrono>

// Keys this process synthesises arrive back as desktop key events; while a
// synthesis runs (and briefly after, as the server delivers them late) the
// key event source ignores the synthetic device. Any thread.
namespace SyntheticKeys {

void markSending(std::chrono::milliseconds tail = std::chrono::milliseconds(200));
bool recentlySent();

} // namespace SyntheticKeys
