/*
 * Implements the shared behaviour of textures and the cache that owns them. A lookup by file names
 * and modification times either returns a stored texture or creates one of the wanted type, loads
 * it and stores it if no error was pushed. Uploading gives a texture its GL name, and activating
 * binds it, or the current frame of a sequence, on its unit. The table of bound textures is shared
 * state: it saves repeated binds and must be cleared before a texture or its name goes away. The
 * GL calls need a current context.
 */
#include "drawing/VgTexture.h"

#include "drawing/VgGLExtensions.h"
#include "drawing/VgImageTexture.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtStrUtil.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <utility>
#include <vector>

// Activating trusts this table to skip a bind, so a GL bind made without updating it leaves the
// table stale.
VgTexture* VgBoundTextures[VgTextureUnits] = {nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {

// The cache and its observers; the textures are deleted at exit.
struct TextureCache {
    std::map<VgTextureKey, VgTexture*> entries;
    // Not owned: an observer must be removed before it is destroyed.
    std::vector<VgTextureCacheObserver*> observers;
    ~TextureCache() { clear(); }
    void clear()
    {
        // The map is emptied first, so no lookup can find a texture while the old ones are being
        // deleted. Observers are not told.
        std::map<VgTextureKey, VgTexture*> old = std::exchange(entries, {});
        for (auto& e : old) delete e.second;
    }
};

TextureCache& cache()
{
    // Built on the first call, so it is usable even from static initialisers in other source
    // files.
    static TextureCache instance;
    return instance;
}

// Null names sort before every other name.
int compareNames(const VtStr& a, const VtStr& b)
{
    // Two null names give 0 and count as equal; strcmp is reached only with two real strings.
    if (a.isNull() || b.isNull()) return int(!a.isNull()) - int(!b.isNull());
    return std::strcmp(a.c_str(), b.c_str());
}

int compareEntries(const struct dirent** a, const struct dirent** b)
{
    return VgCompareFileNamesNatural((*a)->d_name, (*b)->d_name);
}

// Directory entries of dir in natural order ("." entries included, as
// scandir gives them).
VtDArray<VtStr> listNatural(const VtStr& dir)
{
    VtDArray<VtStr> names;
    struct dirent** entries = nullptr;
    // On failure scandir gives -1, the loop is skipped and the list comes back empty. On success
    // each entry and the array itself are freed separately.
    int n = scandir(dir.c_str(), &entries, nullptr, compareEntries);
    for (int i = 0; i < n; ++i) {
        names.append(VtStr(entries[i]->d_name));
        std::free(entries[i]);
    }
    std::free(entries);
    return names;
}

} // namespace

// ---- texture base -----------------------------------------------------------

VgTexture::VgTexture(int type)
    : textureType(type), intParameter(1), flagParameter(false), glName(0), unit(0),
      currentFrame(0), channels(0), width(-1), height(-1)
{
}

VgTexture::~VgTexture()
{
    for (int i = 0; i < frames.count(); ++i) delete frames[i];
    frames.clear();
    // Never leave the bound table pointing at a texture that is gone.
    for (VgTexture*& bound : VgBoundTextures)
        if (bound == this) bound = nullptr;
}

// Unbinding comes first, while the name still exists. Setting the name to 0 makes a second call do
// nothing.
void VgTexture::releaseGLName()
{
    if (!isUploaded()) return;
    VgUnbindAllTextures();
    VgDeleteTextureName(this, glName);
    glName = 0;
}

void VgTexture::uploadAll()
{
    // A sequence gets a name as well, though its pixels go up under the names of its frames; this
    // name is what makes its own isUploaded true.
    if (glName == 0) glName = VgGenTextureName();
    if (frames.count() > 0) {
        for (int i = 0; i < frames.count(); ++i)
            if (frames[i] && !frames[i]->isUploaded()) frames[i]->uploadAll();
        return;
    }
    upload();
}

void VgTexture::activate()
{
    // Follows the current frame down to a texture without frames. An index out of range, such as 3
    // with three frames, ends the call and leaves the previous binding in place.
    VgTexture* drawn = this;
    while (drawn->frames.count() > 0) {
        int f = drawn->currentFrame;
        if (f < 0 || f >= drawn->frames.count() || !drawn->frames[f]) return;
        drawn = drawn->frames[f];
    }
    int u = drawn->unit;
    if (u < 0 || u > 4 || u >= VgGetMaxTextureUnits()) return;
    if (VgHasGLFeature(VgFeatureMultitexture)) {
        if (VgBoundTextures[u] == drawn) return;
        VgSelectTextureUnit(u);
        drawn->bind();
        // Unit 0 is selected again, so code that knows nothing of units keeps working on the first
        // one.
        VgSelectTextureUnit(0);
    } else {
        // Without multitexturing, a texture meant for a higher unit is simply not bound.
        if (u > 0 || VgBoundTextures[0] == drawn) return;
        drawn->bind();
    }
    VgBoundTextures[u] = drawn;
}

// Splits the name at its marker and collects the files that have a number there. "tex/walk%N.png"
// gives directory "tex", prefix "walk" and suffix ".png", which match walk2.png and walk10.png, in
// that order, but not walk.png. Only the first percent sign of the base name is looked at.
int VgTexture::loadSequence(const char* name)
{
    if (!name) return 0;
    VtStr path(name);
    bool hasDirectory = std::strchr(name, '/') != nullptr;
    VtStr directory = hasDirectory ? VtPathDirName(path) : VtStr(".");
    VtStr base = hasDirectory ? VtPathBaseName(path) : path;
    const char* percent = std::strchr(base.c_str(), '%');
    if (!percent || percent[1] != 'N') return 0;

    VtStr prefix(base.c_str(), int(percent - base.c_str()));
    VtStr suffix(percent + 2);
    // Escaped so that a dot in the name matches just a dot and not any character.
    VtStrEscapeRegex(prefix);
    VtStrEscapeRegex(suffix);
    // Prefix, one or more digits and suffix over the whole name.
    VtStr pattern("^");
    pattern.append(prefix.c_str()).append("[0-9]+").append(suffix.c_str()).append("$");
    VtStrMatcher matcher;
    matcher.setPattern(pattern.c_str(), false, false);

    // The virtual fileNames lets each kind reduce the listing to names it can load, so a cube
    // sequence gets one name per group of faces.
    VtDArray<VtStr> names = fileNames(listNatural(directory));
    VtDArray<VtStr> selected;
    for (int i = 0; i < names.count(); ++i)
        if (matcher.matches(names[i].c_str())) selected.append(VtJoinPath(directory, names[i]));
    if (selected.count() == 0) return 0;

    // The frames belong to this sequence alone; they are not cached.
    bool sizeLimitHit = false;
    for (int i = 0; i < selected.count(); ++i) {
        std::unique_ptr<VgTexture> frame = VgNewTexture(type());
        VtMessage* before = vtMessages.top();
        frame->load(selected[i].c_str(), nullptr, &sizeLimitHit);
        // Three signs of failure: a new error on top of the message stack, the size limit, or a
        // width still at its initial -1.
        bool failed = (vtMessages.top() != before && vtMessages.topIsError()) || sizeLimitHit ||
                      frame->width <= 0;
        if (failed) {
            // One bad frame discards the whole sequence. The failing frame is not in the list yet;
            // its unique_ptr frees it.
            for (int k = 0; k < frames.count(); ++k) delete frames[k];
            frames.clear();
            break;
        }
        frames.append(frame.release());
    }
    updateTranslucency();
    return 1;
}

std::unique_ptr<VgTexture> VgNewTexture(int type)
{
    switch (type) {
    case VgTextureType2d:
        return std::unique_ptr<VgTexture>(new VgTexture2d());
    case VgTextureTypeSphere:
        return std::unique_ptr<VgTexture>(new VgTextureSphere());
    case VgTextureTypeCube:
        return std::unique_ptr<VgTexture>(new VgTextureCube());
    default:
        return nullptr;
    }
}

// ---- keys and the cache ---------------------------------------------------------

VgTextureKey::VgTextureKey(const char* name) : fileTime(0), alphaFileTime(0)
{
    fileName = VtStrWithPathEnvVarsExpanded(VtStr(name));
    // The time is part of the key, so a file changed on disk gets a new key and is loaded afresh,
    // while the old entry stays until released.
    fileTime = fileName.isNull() ? 0 : VtFileModificationTime(fileName, false);
}

VgTextureKey::VgTextureKey(const char* name, const char* alphaName) : VgTextureKey(name)
{
    if (!alphaName) return;
    alphaFileName = VtStrWithPathEnvVarsExpanded(VtStr(alphaName));
    alphaFileTime = alphaFileName.isNull() ? 0 : VtFileModificationTime(alphaFileName, false);
}

// The map needs a strict order, so fields are compared one by one and a later one counts only when
// the earlier ones are equal.
bool VgTextureKey::operator<(const VgTextureKey& other) const
{
    if (int c = compareNames(fileName, other.fileName)) return c < 0;
    if (fileTime != other.fileTime) return fileTime < other.fileTime;
    if (int c = compareNames(alphaFileName, other.alphaFileName)) return c < 0;
    // The alpha names are equal here, so both are null and their times mean nothing.
    if (alphaFileName.isNull()) return false;
    return alphaFileTime < other.alphaFileTime;
}

VgTexture* VgTextureCacheGet(const VgTextureKey& key, int type, bool* sizeLimitHit)
{
    TextureCache& c = cache();
    auto found = c.entries.find(key);
    if (found != c.entries.end()) {
        // A hit leaves *sizeLimitHit untouched, so the caller sets its own starting value.
        for (VgTextureCacheObserver* o : c.observers) o->textureReused(key);
        return found->second;
    }
    bool hit = false;
    if (type == VgTextureTypeCube && !VgHasGLFeature(VgFeatureCubeMap)) {
        VtGlobalError("System does not support cube mapping");
        if (sizeLimitHit) *sizeLimitHit = false;
        return nullptr;
    }
    std::unique_ptr<VgTexture> texture = VgNewTexture(type);
    if (!texture) {
        VtGlobalErrorF("Not a valid texture type: %d", type);
        VtGlobalError("Insufficient memory to load texture.");
        if (sizeLimitHit) *sizeLimitHit = false;
        return nullptr;
    }
    // Failure is judged from what this load pushes, never from older records.
    VtMessage* before = vtMessages.top();
    // Only the 2D kind is handed the alpha file; for other types it is dropped here.
    const char* alpha = type == VgTextureType2d && !key.alphaFileName.isNull()
                            ? key.alphaFileName.c_str()
                            : nullptr;
    texture->load(key.fileName.isNull() ? "" : key.fileName.c_str(), alpha, &hit);
    if (sizeLimitHit) *sizeLimitHit = hit;
    bool failed = (vtMessages.top() != before && vtMessages.topIsError()) || hit;
    // A sequence may have no size of its own, so having frames also counts as loaded.
    if (!failed && texture->width <= 0 && texture->frames.count() == 0) {
        // Nothing was loaded even though no error remains on the stack.
        VtGlobalErrorF("Unable to read texture '%s'.", key.fileName.c_str());
        failed = true;
    }
    // The unique_ptr deletes the texture and nothing is stored, so the next request tries the file
    // again.
    if (failed) return nullptr;
    VgTexture* stored = texture.release();
    c.entries[key] = stored;
    for (VgTextureCacheObserver* o : c.observers) o->textureAdded(key);
    return stored;
}

void VgTextureCacheRelease(const VgTextureKey& key)
{
    TextureCache& c = cache();
    VgTextureKey plain;
    plain.fileName = key.fileName;
    plain.fileTime = key.fileTime;
    auto found = c.entries.find(plain);
    if (found == c.entries.end()) return;
    VgTexture* texture = found->second;
    // The entry is erased before the texture is deleted, so the map never holds a dead pointer.
    // Observers hear last and get only the key.
    c.entries.erase(found);
    delete texture;
    for (VgTextureCacheObserver* o : c.observers) o->textureRemoved(key);
}

void VgTextureCacheClear() { cache().clear(); }
int VgTextureCacheSize() { return int(cache().entries.size()); }

void VgTextureCacheAddObserver(VgTextureCacheObserver* observer)
{
    // Adding an observer twice means two calls per event. The list must not change inside a
    // callback, because the notifying loops are iterating over it.
    cache().observers.push_back(observer);
}

void VgTextureCacheRemoveObserver(VgTextureCacheObserver* observer)
{
    auto& list = cache().observers;
    // Drops every registration of the observer; one that was never added is ignored.
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

// ---- binding and names ------------------------------------------------------------

void VgUnbindAllTextures()
{
    for (int u = 0; u < VgTextureUnits; ++u) {
        VgTexture* t = VgBoundTextures[u];
        if (!t) continue;
        VgSelectTextureUnit(u);
        // The entry is cleared before unbind runs, so the table no longer names the texture by
        // then.
        VgBoundTextures[u] = nullptr;
        t->unbind();
    }
    VgSelectTextureUnit(0);
}

int VgGenTextureName()
{
    // Starts at 0, so if GL generates nothing the caller gets 0, which counts as not uploaded.
    GLuint name = 0;
    glGenTextures(1, &name);
    return int(name);
}

void VgDeleteTextureName(VgTexture*, int name)
{
    GLuint n = GLuint(name);
    if (n) glDeleteTextures(1, &n);
}

// Walks both names together, comparing digit runs as numbers and other characters singly. "walk2"
// precedes "walk10" because a run of one digit is shorter than a run of two; "a007" and "a7"
// compare equal. No run is converted to an integer, so long ones cannot overflow.
int VgCompareFileNamesNatural(const char* a, const char* b)
{
    while (*a && *b) {
        if (std::isdigit((unsigned char)*a) && std::isdigit((unsigned char)*b)) {
            const char* ra = a;
            const char* rb = b;
            while (*ra == '0' && std::isdigit((unsigned char)ra[1])) ++ra;
            while (*rb == '0' && std::isdigit((unsigned char)rb[1])) ++rb;
            const char* ea = ra;
            const char* eb = rb;
            while (std::isdigit((unsigned char)*ea)) ++ea;
            while (std::isdigit((unsigned char)*eb)) ++eb;
            // Longer runs (without leading zeros) are larger numbers.
            if (ea - ra != eb - rb) return (ea - ra) < (eb - rb) ? -1 : 1;
            // Runs of equal length without leading zeros sort as numbers when compared digit by
            // digit.
            int c = std::strncmp(ra, rb, size_t(ea - ra));
            if (c) return c < 0 ? -1 : 1;
            a = ea;
            b = eb;
            continue;
        }
        // Compared as signed bytes, so characters from 0x80 up sort before ASCII.
        if (*a != *b) return int(static_cast<signed char>(*a)) - int(static_cast<signed char>(*b));
        ++a;
        ++b;
    }
    // The end of a name counts as 0: "walk" against "walk1" gives -49, the negated code of '1', so
    // the shorter name comes first.
    if (!*a) return *b ? -int(static_cast<signed char>(*b)) : 0;
    return int(static_cast<signed char>(*a));
}
