// Built into each executable: under LeakSanitizer, memory that the Firebird
// client, the embedded engine, the CUPS client (its per-thread connection)
// and the ICU and iconv caches they load keep until the process ends is not
// reported as a leak. Thread-local storage is
// not scanned: the client library unloads the engine before the check at
// exit, and reading the thread-local blocks it leaves behind crashes the
// checker.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARZEL_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUARZEL_LEAK_CHECKS 1
#endif

#ifdef QUARZEL_LEAK_CHECKS
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEngine12.so\n"
           "leak:libfbclient.so\n"
           "leak:libtommath.so\n"
           "leak:libcups.so\n"
           "leak:libicuuc.so\n"
           "leak:libicui18n.so\n"
           "leak:libicudata.so\n"
           "leak:__gconv_lookup_cache\n"
           "leak:__gconv_open\n";
}
#endif
