#pragma once

// The process's heap.
namespace FreedMemory {

// Hands memory the process has freed back to the system, so that a large
// view tree that was dropped no longer counts in the resident size.
void giveBack();

// From now on, a heap whose free top grows past 128 kB hands it back at
// once. The allocator otherwise raises that limit to twice the largest
// block it ever freed (up to 64 MB), and the memory of big images and
// engines, once freed, would stay resident. Call first thing at start.
void giveBackPromptly();

} // namespace FreedMemory
