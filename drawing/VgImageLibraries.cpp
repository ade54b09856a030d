#include "drawing/VgImageLibraries.h"

#include "toolkit/VtMessage.h"

#include <cstring>
#include <dlfcn.h>

#define VG_DEFINE_CALL(name) decltype(&::name) name = nullptr;
namespace VgMagick {
VG_MAGICK_FUNCTIONS(VG_DEFINE_CALL)
}  // namespace VgMagick
namespace VgTiff {
VG_TIFF_FUNCTIONS(VG_DEFINE_CALL)
}  // namespace VgTiff
#undef VG_DEFINE_CALL

namespace {

// One function to find: its name and the variable that holds it.
struct Call {
    const char* name;
    void* slot;
};

static_assert(sizeof(void*) == sizeof(&::TIFFOpen), "function addresses are held as dlsym answers them");

// Opens the library by the name the linker would have recorded and finds
// every call; false, with the reason pushed, when any is missing (the calls
// found stay unused then: load() answers false for good).
bool openLibrary(const char* file, const Call* calls, size_t count)
{
    dlerror();
    // Global, as a library linked to the program would be: MagickCore's
    // coder modules and libtiff's users find the same symbols as before.
    void* library = dlopen(file, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        const char* reason = dlerror();
        VtGlobalErrorF("Unable to load the image library \"%s\": %s.", file, reason ? reason : "not found");
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        dlerror();
        void* address = dlsym(library, calls[i].name);
        if (!address || dlerror()) {
            VtGlobalErrorF("The image library \"%s\" has no %s.", file, calls[i].name);
            return false;
        }
        std::memcpy(calls[i].slot, &address, sizeof address);
    }
    return true;
}

}  // namespace

#define VG_CALL_ENTRY(name) {#name, &name},

bool VgMagick::load()
{
    // Opened once for the process, by whichever thread reads first.
    static const bool loaded = [] {
        const Call calls[] = {VG_MAGICK_FUNCTIONS(VG_CALL_ENTRY)};
        return openLibrary(FENWIX_MAGICKCORE_LIBRARY, calls, sizeof calls / sizeof calls[0]);
    }();
    return loaded;
}

bool VgTiff::load()
{
    static const bool loaded = [] {
        const Call calls[] = {VG_TIFF_FUNCTIONS(VG_CALL_ENTRY)};
        return openLibrary(FENWIX_TIFF_LIBRARY, calls, sizeof calls / sizeof calls[0]);
    }();
    return loaded;
}

#undef VG_CALL_ENTRY
