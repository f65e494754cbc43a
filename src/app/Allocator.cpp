// The application allocates through jemalloc instead of glibc's malloc.
//
// After a first sync of 100,000 files, the heap still in use was 28 MB, but glibc kept 12-20 MB
// more resident. These were pages that held a few live strings among the transfer threads' freed
// temporaries, and every round of changes added to them. malloc_trim gives back only pages that
// are wholly free.
//
// With one arena, small thread caches and a thread that purges freed pages within a second, the
// application measured 79 MB after the first sync and 79 MB after a round of deleting and
// re-adding every file, against 82-92 MB with glibc. The first sync was faster, not slower.
//
// jemalloc reads this string once, at its first allocation.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf =
    "narenas:1,tcache_max:1024,tcache_nslots_small_max:20,background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
