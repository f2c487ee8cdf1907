#pragma once

namespace qw {

// Hands the heap's freed pages back to the system; the allocator keeps them for reuse
// otherwise, for good when the heap is fragmented.
void giveBackFreedMemory();

// What is given back at rest: the freed heap. Code and constants of the loaded objects stay
// mapped: dropping their pages lowers the resident figure only, they are shared with the page
// cache and fault back in as soon as they run.
void giveBackMemoryAtRest();
// How often that has run in this process.
int memoryAtRestTrims();

} // namespace qw
