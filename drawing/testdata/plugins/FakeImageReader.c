/* An image-reader plug-in for the tests: it reads "*.fake" files as a 2 x 2
 * image. Compile-time switches make the faulty variants. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef FAKE_ID
/* Shifts the last byte of the pixels by 100 per id, so that a test can tell which build read the
   image: the first pixel has 10 with id 0 and 110 with id 1. From id 3 on the sum passes 255 and
   wraps. */
#define FAKE_ID 0
#endif

/* Points to string literals, so a caller must not free the message. */
static const char* lastError = "fake reader failure";

int orvel_init_image_reader_plugin(void)
{
#ifdef FAKE_INIT_FAILS
    return 0;
#else
    return 1;
#endif
}

void orvel_release_image_reader_plugin(void* handle)
{
    (void)handle;
    const char* log = getenv("FAKE_PLUGIN_LOG");
    if (log) {
        FILE* f = fopen(log, "a");
        if (f) {
            fputs("release\n", f);
            fclose(f);
        }
    }
}

int orvel_image_reader_image_is_supported(const char* path)
{
    /* The length test keeps the pointer to the last five characters inside the path. */
    size_t n = strlen(path);
    return n >= 5 && strcmp(path + n - 5, ".fake") == 0;
}

int orvel_image_reader_check_image_read_access(const char* path)
{
    /* Set before the check and so also on success: the message means something only after a call
       that failed. */
    lastError = "fake reader cannot read the file";
    return access(path, R_OK) == 0;
}

int64_t orvel_image_reader_get_image_timestamp(const char* path)
{
    (void)path;
    return 424242;
}

int orvel_image_reader_open_image(const char* path)
{
    (void)path;
#ifdef FAKE_OPEN_FAILS
    lastError = "fake reader: open failed";
    return -1;
#else
    return 7;
#endif
}

int orvel_image_reader_get_image_width(int handle)
{
    (void)handle;
#ifdef FAKE_WIDTH_ZERO
    /* The conversions must come out as plain text, so a caller has to print the message as an
       argument, not as a format. */
    lastError = "fake reader: %s%s%n no width";
    return 0;
#else
    return 2;
#endif
}

int orvel_image_reader_get_image_height(int handle)
{
    (void)handle;
    return 2;
}

/* The count is in pixels, not bytes, and the caller's buffer must hold that many. */
int orvel_image_reader_fill_image_pixel_buffer(int handle, uint32_t* pixels, int64_t count)
{
    (void)handle;
    for (int64_t i = 0; i < count; ++i) {
        /* bytes in memory A, B, G, R */
        unsigned char* p = (unsigned char*)(pixels + i);
        p[0] = 255;
        p[1] = (unsigned char)(30 + i);
        p[2] = (unsigned char)(20 + i);
        p[3] = (unsigned char)(10 + i + FAKE_ID * 100);
    }
    return 1;
}

#ifndef FAKE_NO_CLOSE
void orvel_image_reader_close_image(int handle)
{
    (void)handle;
    const char* log = getenv("FAKE_PLUGIN_LOG");
    if (log) {
        FILE* f = fopen(log, "a");
        if (f) {
            fprintf(f, "close %d\n", handle);
            fclose(f);
        }
    }
}
#endif

const char* orvel_image_reader_get_error_message(void)
{
#ifdef FAKE_NULL_MESSAGE
    return NULL;
#else
    return lastError;
#endif
}
