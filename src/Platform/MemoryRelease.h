// Freed heap memory handed back to the system. A batch frees much at its end (documents,
// page pictures, layouts), which the allocator would otherwise keep for the life of the process.
#pragma once
#include <functional>

// Returns the free pages of every heap arena to the system.
void ReleaseFreedMemory();
// Replaces what ReleaseFreedMemory does (tests watch the call through it); an empty function
// puts the allocator's own release back.
void SetReleaseFreedMemoryHook(std::function<void()> Hook);
