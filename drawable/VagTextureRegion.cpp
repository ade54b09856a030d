// The texture-region test; see VagTextureRegion.h.
#include "drawable/VagTextureRegion.h"

#include "drawable/VagElement.h"
#include "drawable/VagMaterial.h"
#include "drawing/VgImageTexture.h"
#include "drawing/VgTexture.h"
#include "geometry/VtPointArray.h"

#include <algorithm>
#include <cmath>

// Decides whether a textured polygon shows translucent texels, working in texel units with the
// texture repeated in both directions. updateTranslucentTexture fetches a coverage table from the
// cache and passes it to the region test with the polygon's coordinates. The test cuts the
// polygon's bounding box into one tile per repeat, settles what it can from texel counts, and only
// then reads single pixels. Tables are built on first use and belong to the cache.
const VgAlphaCoverageTable* VagAlphaCoverageCache::tableFor(const VgTexture* texture)
{
    const auto* t2 = dynamic_cast<const VgTexture2d*>(texture);
    if (!t2 || !t2->pixels) return nullptr;
    // The key is the address of the pixels, so textures sharing a buffer share a table. Clear the
    // cache before an address is reused for other pixels, or the earlier table answers for them.
    auto& slot = tables[t2->pixels];
    if (!slot) slot.reset(new VgAlphaCoverageTable(t2->pixels, t2->width, t2->height, t2->channels));
    return slot.get();
}

namespace {

// Rounds toward minus infinity where plain division rounds toward zero, so coordinates left of or
// below the origin fall in the right repeat: -1 / 4 gives -1 here, and floorMod(-1, 4) gives 3.
long floorDiv(long a, long b)
{
    long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

long floorMod(long a, long b)
{
    return a - floorDiv(a, b) * b;
}

}  // namespace

bool VagTextureRegionTranslucent(const VgTexture* texture, const VaTextureCoords* coords, int count,
                                 const VgAlphaCoverageTable& table)
{
    const auto* t2 = dynamic_cast<const VgTexture2d*>(texture);
    if (!t2 || t2->type() != VgTextureType2d || count <= 0 || !coords) return false;
    const long W = t2->width, H = t2->height;
    if (W <= 0 || H <= 0) return false;
    VtArray<VtPoint2D> poly;
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    for (int i = 0; i < count; ++i) {
        VtPoint2D p;
        p.x = coords[i].s * float(W);
        p.y = coords[i].t * float(H);
        poly.append(p);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const long x0 = long(std::floor(minX)), x1 = long(std::ceil(maxX));
    const long y0 = long(std::floor(minY)), y1 = long(std::ceil(maxY));
    if (x1 <= x0 || y1 <= y0) return false;
    auto inside = [&](float x, float y) {
        VtPoint2D p;
        p.x = x;
        p.y = y;
        return VtPointInPolygon2D(poly, p);
    };
    // Tiles of the texel box, one per repeat of the texture.
    struct Tile {
        long x0, x1, y0, y1;
    };
    std::vector<Tile> undecided;  // tiles holding non-opaque texels
    bool anyOpaque = false, allClear = true;
    for (long ry = floorDiv(y0, H); ry * H < y1; ++ry)
        for (long rx = floorDiv(x0, W); rx * W < x1; ++rx) {
            // Each tile stays within one repeat, so its wrapped start plus its size never passes
            // the texture's edge. With W = 64 and a box from -10 to 70, the tiles are -10..0
            // (start 54, width 10), 0..64 and 64..70 (start 0, width 6).
            const Tile p{std::max(x0, rx * W), std::min(x1, rx * W + W), std::max(y0, ry * H), std::min(y1, ry * H + H)};
            if (p.x0 == rx * W && p.x1 == rx * W + W && p.y0 == ry * H && p.y1 == ry * H + H &&
                inside(float(rx * W), float(ry * H)) && inside(float(rx * W), float(ry * H + H)) &&
                inside(float(rx * W + W), float(ry * H + H)) && inside(float(rx * W + W), float(ry * H)))
                return true;
            const int n = table.countInRect(int(floorMod(p.x0, W)), int(floorMod(p.y0, H)), int(p.x1 - p.x0),
                                            int(p.y1 - p.y0));
            if (n == 0) anyOpaque = true;
            else undecided.push_back(p);
            if (n != (p.x1 - p.x0) * (p.y1 - p.y0)) allClear = false;
        }
    if (undecided.empty()) return false;
    // Every texel in the box is non-opaque, so the polygon need not be tested against single
    // texels.
    if (!anyOpaque && allClear) return true;
    // Only the tiles that hold non-opaque texels are scanned, not the box.
    for (const Tile& p : undecided)
        for (long y = p.y0; y < p.y1; ++y)
            for (long x = p.x0; x < p.x1; ++x) {
                const int a = VgPixelAlpha(t2->pixels, int(W), int(H), t2->channels, int(floorMod(x, W)),
                                           int(floorMod(y, H)));
                // A texel counts when its centre lies in the polygon, hence the half-texel shift.
                if (a <= 254 && inside(float(x) + 0.5f, float(y) + 0.5f)) return true;
            }
    return false;
}

void VagTexturedPolygon::updateTranslucentTexture(VagAlphaCoverageCache& cache)
{
    VagTexturedPolygon& polygon = *this;
    // Cleared first, so each early return below leaves the polygon marked as not translucent.
    polygon.translucent = 0;
    const VagMaterial* m = polygon.material;
    if (!m || m->textures.empty() || !m->textureTranslucent) return;
    const VgTexture* t = m->enabledTexture();
    if (!t || t->type() != VgTextureType2d) return;
    const VgAlphaCoverageTable* table = cache.tableFor(t);
    if (!table) return;
    polygon.translucent =
        VagTextureRegionTranslucent(t, polygon.coords.data(), int(polygon.coords.size()), *table) ? 1 : 0;
}
