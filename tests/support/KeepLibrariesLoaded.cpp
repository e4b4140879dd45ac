// Linked into the test programs of a LeakSanitizer build only. The GPU and video drivers that the tests
// load (Vulkan ICDs, VA-API and VDPAU drivers) are unloaded again by their loaders; the thread-local
// blocks they leave behind in the threads' DTV are what LeakSanitizer's exit scan then reads, and it
// crashes on them now and then ("Tracer caught signal 11"). The program exports this dlclose in place of
// the C library's, so every library stays loaded until the process ends and the scan sees only live
// blocks. Nothing in the tests relies on a library going away.
extern "C" int dlclose(void*) {
    return 0;
}
