// Image-reader plug-ins: shared objects named "*.so" in the plug-in
// directory that export the eleven orvel_* entry points below are loaded on
// first use and asked, before libtiff and ImageMagick, whether they read a
// file. The entry points are an external interface: third parties build
// plug-ins against exactly these names, arguments and results.
//
//   int         orvel_init_image_reader_plugin(void);            0 fails
//   void        orvel_release_image_reader_plugin(void* handle);
//   int         orvel_image_reader_image_is_supported(const char* path);
//   int         orvel_image_reader_check_image_read_access(const char* path);
//   int64_t     orvel_image_reader_get_image_timestamp(const char* path);  0 fails
//   int         orvel_image_reader_open_image(const char* path);  negative fails
//   int         orvel_image_reader_get_image_width(int handle);   <= 0 fails
//   int         orvel_image_reader_get_image_height(int handle);  <= 0 fails
//   int         orvel_image_reader_fill_image_pixel_buffer(int handle, uint32_t* pixels,
//                                                          int64_t count);  0 fails
//   void        orvel_image_reader_close_image(int handle);
//   const char* orvel_image_reader_get_error_message(void);
//
// Pixels: width x height 32-bit words with bytes A, B, G, R in memory,
// bottom row first, no gaps.
#ifndef FENWIX_DRAWING_VGIMAGEPLUGIN_H
#define FENWIX_DRAWING_VGIMAGEPLUGIN_H

#include "toolkit/VtStr.h"

#include <cstdint>
#include <memory>
#include <vector>

class VtMessageStack;

typedef unsigned int* (*VgPixelAllocator)(int count, void* userData);

class VgImageReaderPlugin {
public:
    typedef int (*IsSupportedFn)(const char*);
    typedef int (*CheckAccessFn)(const char*);
    typedef int (*OpenFn)(const char*);
    typedef int64_t (*TimestampFn)(const char*);
    typedef int (*SizeFn)(int);
    typedef int (*FillFn)(int, uint32_t*, int64_t);
    typedef void (*CloseFn)(int);
    typedef void (*ReleaseFn)(void*);
    typedef const char* (*ErrorFn)();

    // A loaded plug-in, or null with the reasons (as warnings) on the stack.
    static std::unique_ptr<VgImageReaderPlugin> load(const VtStr& path, VtMessageStack* stack);
    ~VgImageReaderPlugin();
    VgImageReaderPlugin(const VgImageReaderPlugin&) = delete;
    VgImageReaderPlugin& operator=(const VgImageReaderPlugin&) = delete;

    void unload();
    bool supports(const char* path) const { return imageIsSupported(path) != 0; }
    int openImage(const char* path) const { return openImageFn(path); }
    static void closeImage(const VgImageReaderPlugin* plugin, int handle);
    unsigned int* readImage(const char* path, int* width, int* height, VgPixelAllocator allocator,
                            void* userData, VtMessageStack* stack) const;
    bool checkReadAccess(const char* path, VtMessageStack* stack) const;
    bool timestamp(const char* path, long* stamp, VtMessageStack* stack) const;
    bool imageSize(const char* path, int* width, int* height, VtMessageStack* stack) const;
    const VtStr& path() const { return libraryPath; }

private:
    VgImageReaderPlugin(void* handle, const VtStr& path);
    void pushPluginError(VtMessageStack* stack) const;
    // Opens and reads the size; closes again on failure.
    int openWithSize(const char* path, int* width, int* height, VtMessageStack* stack) const;

    void* library;
    VtStr libraryPath;
    IsSupportedFn imageIsSupported;
    CheckAccessFn checkImageReadAccess;
    OpenFn openImageFn;
    TimestampFn getImageTimestamp;
    SizeFn getImageWidth;
    SizeFn getImageHeight;
    FillFn fillImagePixelBuffer;
    CloseFn closeImageFn;
    ReleaseFn releasePlugin;
    ErrorFn getErrorMessage;
};

class VgImagePluginManager {
public:
    static VgImagePluginManager& instance();
    ~VgImagePluginManager();

    void loadPlugins(VtMessageStack* stack);
    VgImageReaderPlugin* findPlugin(const VtStr& path, VtMessageStack* stack);
    unsigned int* readImage(const VtStr& path, int* width, int* height, VgPixelAllocator allocator,
                            void* userData, VtMessageStack* stack);
    // True when a plug-in claimed the file; readable is its answer.
    bool checkReadAccess(const VtStr& path, bool* readable, VtMessageStack* stack);
    bool timestamp(const VtStr& path, long* stamp, VtMessageStack* stack);
    bool imageSize(const VtStr& path, int* width, int* height, VtMessageStack* stack);
    // The claiming plug-in and an open handle (the caller closes it), or
    // null and -1.
    VgImageReaderPlugin* openImage(const VtStr& path, int* handle, VtMessageStack* stack);
    void unloadAll();

    bool isLoaded() const { return loaded; }
    int pluginCount() const { return int(plugins.size()); }

private:
    VgImagePluginManager() : loaded(false) {}
    bool loaded;
    std::vector<std::unique_ptr<VgImageReaderPlugin>> plugins;
};

#endif
