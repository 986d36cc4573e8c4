#pragma once

// The process's heap.
namespace FreedMemory {

// Hands memory the process has freed back to the system, so that a large
// view tree that was dropped no longer counts in the resident size.
void giveBack();

} // namespace FreedMemory
