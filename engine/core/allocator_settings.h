// The C library allocator settings for a process that reads and writes many files in a row.
//
// Every file read or written passes tens to hundreds of kilobytes of tag bytes, pictures and
// pages through short-lived buffers. With glibc's defaults, freeing them gives the memory back to
// the system (above 128 KiB of free space at the top of the heap) and the next file faults it in
// again, page by page, with a TLB flush on every return: on a long run of small files that costs
// more than the parsing. glibc raises these limits by itself once a process frees a large block
// (a decoded picture, say), so a long-running desktop program soon ends up in this state anyway;
// the settings make it so from the start, and make timings independent of what ran before.
//
// They are process-wide: the engine never applies them itself. Programs call this once at start
// (the application, the tag tool and the benchmarks).
#pragma once

namespace velora_process {

void ApplyAllocatorSettings();

}  // namespace velora_process
