#pragma once

// Asks glibc to back the heap with transparent huge pages. Loading a large catalog allocates a few
// hundred megabytes of small records, and on virtual machines the first touch of each 4 KiB page
// costs more than the decoding itself. glibc reads this setting only at start-up, so the process
// starts itself again once with it; call this first thing in main(), before any thread exists.
// Returns normally (without restarting) when the setting is already there or the restart fails.
// The program does the same in its launcher (app/main.cpp), before it has loaded any library.

namespace ulv {

void restartWithHugePageHeap(char** argv);

// Gives the pages of freed heap memory back to the system, in every thread's arena. glibc keeps
// them otherwise: what a worker freed stays resident while other threads allocate anew. For after
// a large piece of work whose intermediate records are gone; costs a walk over the free lists.
void releaseFreedHeap();

} // namespace ulv
