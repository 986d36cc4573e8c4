/*
 * Makes glibc's malloc return freed heap memory to the kernel.
 */
#include "platform/FreedMemory.h"

#include <malloc.h>

void FreedMemory::giveBack()
{
    malloc_trim(0);
}

void FreedMemory::giveBackPromptly()
{
    // Setting the threshold at all also stops glibc from raising it by itself as large blocks are
    // freed.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}
