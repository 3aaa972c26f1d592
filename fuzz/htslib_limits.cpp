// Settings of the fuzz targets that feed outside input through htslib's own decoders.
#include <htslib/hts_log.h>

// htslib sizes a record's buffers from the lengths the record declares (up to gigabytes) before reading it. Such
// allocations fail here instead, quickly, as they would on a machine without the memory; htslib then reports the
// record unreadable.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=64"; }

// htslib's messages about damaged input only slow the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hts_set_log_level(HTS_LOG_OFF);
    return 0;
}
