/*
 * Loads image-reader shared libraries with dlopen() and hands image queries to the first one that
 * claims a file. The manager scans the plug-in directory on first lookup and owns the records made
 * there; its queries go through findPlugin() and then call the matching method of the chosen
 * record. load() hands out a record only after its entry points have all been resolved, so the
 * record's methods call them without null checks. An image handle is opened and closed within one
 * call, except in openImage(), whose caller must close it.
 */
#include "drawing/VgImagePlugin.h"

#include "toolkit/VtArray.h"
#include "toolkit/VtDirectory.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace {

const char* const releaseName = "orvel_release_image_reader_plugin";

// The error's record turned into a warning: a plug-in that fails to load
// never fails the caller's step.
void demoteNewest(VtMessageStack* stack)
{
    if (stack && stack->topIsError()) stack->top()->setWarning();
}

// Failure is read from dlerror(), because dlsym() may return null for a symbol that exists. The
// first dlerror() call clears any older message, which would otherwise make a good lookup look
// failed.
void* symbol(void* library, const char* name)
{
    dlerror();
    void* p = dlsym(library, name);
    return dlerror() ? nullptr : p;
}

} // namespace

VgImageReaderPlugin::VgImageReaderPlugin(void* handle, const VtStr& path)
    : library(handle), libraryPath(path), imageIsSupported(nullptr), checkImageReadAccess(nullptr),
      openImageFn(nullptr), getImageTimestamp(nullptr), getImageWidth(nullptr),
      getImageHeight(nullptr), fillImagePixelBuffer(nullptr), closeImageFn(nullptr),
      releasePlugin(nullptr), getErrorMessage(nullptr)
{
}

VgImageReaderPlugin::~VgImageReaderPlugin() { unload(); }

std::unique_ptr<VgImageReaderPlugin> VgImageReaderPlugin::load(const VtStr& path,
                                                               VtMessageStack* stack)
{
    std::unique_ptr<VgImageReaderPlugin> result;
    if (access(path.c_str(), R_OK) != 0) {
        VtError(stack, "No read permission.");
        VtErrorF(stack, "Error loading plugin: %s", path.c_str());
        demoteNewest(stack);
        return result;
    }
    dlerror(); // an older failure must not be taken for this one
    // RTLD_LAZY puts off binding the library's function references until they are first called, so
    // an unresolved function does not stop the load at this point.
    void* library = dlopen(path.c_str(), RTLD_LAZY);
    if (!library || dlerror()) return result; // not a plug-in of ours: silently skipped
    typedef int (*InitFn)();
    InitFn init = reinterpret_cast<InitFn>(symbol(library, "orvel_init_image_reader_plugin"));
    // Without the init entry the library is closed with no message; from here on each failure is
    // reported.
    if (!init) {
        dlclose(library);
        return result;
    }
    // Looked up before init() runs, so a plug-in that has no release entry is never initialised.
    ReleaseFn release = reinterpret_cast<ReleaseFn>(symbol(library, releaseName));
    const char* failure = nullptr;
    if (!release)
        failure = "Plugin does not contain the function: orvel_release_image_reader_plugin.";
    else if (init() == 0)
        failure = "Failure status received from orvel_init_image_reader_plugin.";
    if (failure) {
        VtError(stack, failure);
        VtErrorF(stack, "Error loading image reading plugin: %s", path.c_str());
        demoteNewest(stack);
        dlclose(library);
        return result;
    }

    // From here the record owns the library, and closing goes through unload() instead of a direct
    // dlclose().
    result.reset(new VgImageReaderPlugin(library, path));
    // Viewing each typed function pointer as a void* slot lets one loop fill them all. A new entry
    // point needs a typedef, a member and a row here, and plug-ins that lack it will then be
    // rejected.
    struct Entry {
        const char* name;
        void** slot;
    } entries[] = {
        {"orvel_image_reader_image_is_supported", reinterpret_cast<void**>(&result->imageIsSupported)},
        {"orvel_image_reader_check_image_read_access", reinterpret_cast<void**>(&result->checkImageReadAccess)},
        {"orvel_image_reader_open_image", reinterpret_cast<void**>(&result->openImageFn)},
        {"orvel_image_reader_get_image_timestamp", reinterpret_cast<void**>(&result->getImageTimestamp)},
        {"orvel_image_reader_get_image_width", reinterpret_cast<void**>(&result->getImageWidth)},
        {"orvel_image_reader_get_image_height", reinterpret_cast<void**>(&result->getImageHeight)},
        {"orvel_image_reader_fill_image_pixel_buffer", reinterpret_cast<void**>(&result->fillImagePixelBuffer)},
        {"orvel_image_reader_close_image", reinterpret_cast<void**>(&result->closeImageFn)},
        {"orvel_image_reader_get_error_message", reinterpret_cast<void**>(&result->getErrorMessage)},
    };
    for (const Entry& e : entries) {
        *e.slot = symbol(library, e.name);
        if (!*e.slot) {
            VtErrorF(stack, "Plugin does not contain the function: %s.", e.name);
            VtErrorF(stack, "Error loading image reading plugin: %s", path.c_str());
            demoteNewest(stack);
            result->unload(); // the release entry is not set yet: not called
            // The destructor calls unload() a second time, which does nothing because library is
            // already null.
            result.reset();
            return result;
        }
    }
    result->releasePlugin = release;
    return result;
}

// The release entry lives inside the library, so it must be called before dlclose() unmaps the
// code. Nulling library makes repeated calls harmless, as when the destructor follows an explicit
// unload(). The reader entries keep their old values and must not be called afterwards.
void VgImageReaderPlugin::unload()
{
    if (library) {
        if (releasePlugin) releasePlugin(library);
        dlclose(library);
    }
    library = nullptr;
    releasePlugin = nullptr;
    libraryPath = VtStr();
}

// Accepts a null plug-in so that the result of a failed VgImagePluginManager::openImage() can be
// passed on without a test.
void VgImageReaderPlugin::closeImage(const VgImageReaderPlugin* plugin, int handle)
{
    if (plugin) plugin->closeImageFn(handle);
}

void VgImageReaderPlugin::pushPluginError(VtMessageStack* stack) const
{
    const char* text = getErrorMessage();
    // The plug-in's text is data, never a format.
    VtError(stack, VtStr(text ? text : "(no message)"));
}

// Writes width and height only on success, and the caller then owns the returned handle. Zero is a
// valid handle; only negative values mean failure.
int VgImageReaderPlugin::openWithSize(const char* path, int* width, int* height,
                                      VtMessageStack* stack) const
{
    int handle = openImageFn(path);
    if (handle < 0) {
        pushPluginError(stack);
        return -1;
    }
    int w = getImageWidth(handle);
    // The height is not asked for after a bad width, so the plug-in's message still belongs to the
    // call that failed.
    int h = w > 0 ? getImageHeight(handle) : 0;
    if (w <= 0 || h <= 0) {
        // The message is fetched before the close, since closing could change what the plug-in
        // reports.
        pushPluginError(stack);
        closeImageFn(handle);
        return -1;
    }
    *width = w;
    *height = h;
    return handle;
}

unsigned int* VgImageReaderPlugin::readImage(const char* path, int* width, int* height,
                                             VgPixelAllocator allocator, void* userData,
                                             VtMessageStack* stack) const
{
    int w = 0, h = 0;
    int handle = openWithSize(path, &w, &h, stack);
    if (handle < 0) return nullptr;
    // Multiplied in 64 bits because the product of two ints can overflow an int. The limit keeps
    // the byte size, four per pixel, within an int: 23170 x 23170 is 536848900 pixels and passes,
    // while 23171 x 23171 is 536895241 and exceeds 536870911.
    int64_t count = int64_t(w) * int64_t(h);
    if (count > INT_MAX / 4) {
        VtErrorF(stack, "Image of %d x %d pixels is too large.", w, h);
        closeImageFn(handle);
        return nullptr;
    }
    // The memory belongs to whoever supplied the allocator; it is not freed here on any path.
    unsigned int* buffer = allocator(int(count), userData);
    if (!buffer || !fillImagePixelBuffer(handle, reinterpret_cast<uint32_t*>(buffer), count)) {
        pushPluginError(stack);
        closeImageFn(handle);
        return nullptr;
    }
    *width = w;
    *height = h;
    closeImageFn(handle);
    return buffer;
}

bool VgImageReaderPlugin::checkReadAccess(const char* path, VtMessageStack* stack) const
{
    if (checkImageReadAccess(path)) return true;
    pushPluginError(stack);
    VtErrorF(stack, "Unable to open \"%s\".", path);
    return false;
}

bool VgImageReaderPlugin::timestamp(const char* path, long* stamp, VtMessageStack* stack) const
{
    // Zero is the failure value, so a file stamped exactly 0 cannot be told from an error. The
    // caller's stamp is left untouched in that case.
    int64_t value = getImageTimestamp(path);
    if (value == 0) {
        pushPluginError(stack);
        return false;
    }
    *stamp = long(value);
    return true;
}

bool VgImageReaderPlugin::imageSize(const char* path, int* width, int* height,
                                    VtMessageStack* stack) const
{
    int handle = openWithSize(path, width, height, stack);
    if (handle < 0) return false;
    closeImageFn(handle);
    return true;
}

// ---- the registry ------------------------------------------------------------

VgImagePluginManager& VgImagePluginManager::instance()
{
    // Built on the first call and destroyed at program exit, when the destructor unloads whatever
    // is still loaded.
    static VgImagePluginManager manager;
    return manager;
}

VgImagePluginManager::~VgImagePluginManager() { unloadAll(); }

void VgImagePluginManager::loadPlugins(VtMessageStack* stack)
{
    VtStr directory = VtPluginDirectory();
    // With no directory set, loaded stays false, so a directory that becomes known later is still
    // picked up. A path that is not a directory does set it, and is not tried again until
    // unloadAll().
    if (directory.isNull() || loaded) return;
    if (!VtIsDirectory(directory)) {
        loaded = true;
        return;
    }
    VtDArray<VtStr> names;
    // The listing is requested unsorted and findPlugin() takes the first claim, so when two
    // plug-ins support the same file the listing order decides between them.
    VtListDirectory(names, directory, VtDirFilesOnly, VtDirSortNone, VtStr("*.so"));
    for (int i = 0; i < names.count(); ++i) {
        std::unique_ptr<VgImageReaderPlugin> plugin =
            VgImageReaderPlugin::load(VtJoinPath(directory, names[i]), stack);
        if (plugin) plugins.push_back(std::move(plugin));
    }
    loaded = true;
}

// The returned pointer is borrowed from the registry and dangles after unloadAll().
VgImageReaderPlugin* VgImagePluginManager::findPlugin(const VtStr& path, VtMessageStack* stack)
{
    loadPlugins(stack);
    if (path.isNull()) return nullptr;
    for (auto& plugin : plugins)
        if (plugin->supports(path.c_str())) return plugin.get();
    return nullptr;
}

unsigned int* VgImagePluginManager::readImage(const VtStr& path, int* width, int* height,
                                              VgPixelAllocator allocator, void* userData,
                                              VtMessageStack* stack)
{
    VgImageReaderPlugin* plugin = findPlugin(path, stack);
    return plugin ? plugin->readImage(path.c_str(), width, height, allocator, userData, stack)
                  : nullptr;
}

bool VgImagePluginManager::checkReadAccess(const VtStr& path, bool* readable, VtMessageStack* stack)
{
    *readable = false;
    VgImageReaderPlugin* plugin = findPlugin(path, stack);
    if (!plugin) return false;
    *readable = plugin->checkReadAccess(path.c_str(), stack);
    return true;
}

// False covers both an unclaimed file and a plug-in that failed; only the second adds the
// plug-in's message.
bool VgImagePluginManager::timestamp(const VtStr& path, long* stamp, VtMessageStack* stack)
{
    VgImageReaderPlugin* plugin = findPlugin(path, stack);
    return plugin && plugin->timestamp(path.c_str(), stamp, stack);
}

bool VgImagePluginManager::imageSize(const VtStr& path, int* width, int* height,
                                     VtMessageStack* stack)
{
    VgImageReaderPlugin* plugin = findPlugin(path, stack);
    // The size query's own failures go to the global stack.
    return plugin && plugin->imageSize(path.c_str(), width, height, &vtMessages);
}

VgImageReaderPlugin* VgImagePluginManager::openImage(const VtStr& path, int* handle,
                                                     VtMessageStack* stack)
{
    *handle = -1;
    VgImageReaderPlugin* plugin = findPlugin(path, stack);
    if (!plugin) return nullptr;
    *handle = plugin->openImage(path.c_str());
    // A failed open adds no message of its own to the stack.
    return *handle >= 0 ? plugin : nullptr;
}

void VgImagePluginManager::unloadAll()
{
    // Handles from openImage() must be closed before this, since the code that closes them is
    // unmapped here. Clearing loaded makes the next lookup scan the directory again.
    plugins.clear(); // each record releases and closes its library
    loaded = false;
}
