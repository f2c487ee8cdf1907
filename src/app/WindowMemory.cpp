/*
 * Returns freed heap pages to the system on glibc, does nothing elsewhere, and counts the calls
 * made at rest.
 */
#include "WindowMemory.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qw {

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {
std::atomic<int> restTrims{0};
}

void giveBackMemoryAtRest()
{
    ++restTrims;
    giveBackFreedMemory();
}

int memoryAtRestTrims() { return restTrims.load(); }

} // namespace qw
