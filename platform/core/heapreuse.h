#pragma once

#include "platform/ntrcore_export.h"

namespace ntr {

/**
 * Keeps freed blocks of up to 32 MiB in the heap for the next allocation of the process. The
 * PDF writer and its compressor allocate and free buffers of a few hundred kilobytes for every
 * page; above glibc's default threshold (128 KiB) each one is mapped and unmapped again, a page
 * fault for every page of it touched. Call once at the start of a program that writes reports.
 */
NTRCORE_EXPORT void keepLargeBlocksInHeap();

} // namespace ntr
