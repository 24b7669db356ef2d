// The address sanitizer's settings for the archive fuzz targets, linked into each of them. A
// quarantine of 16 MiB still holds the freed blocks of many inputs (one input frees well under
// 1 MiB), and new blocks are not filled with a pattern, which the reader's and the packer's own
// checks do not need. Together they spare each input most of its time in fresh pages.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:max_malloc_fill_size=0";
}
