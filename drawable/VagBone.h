// Bones: tubes of a fixed radius between two end points, kept as display
// polygons and as vertex arrays drawn in one call.
#ifndef FENWIX_DRAWABLE_VAGBONE_H
#define FENWIX_DRAWABLE_VAGBONE_H

#include "drawable/VagElement.h"
#include "model/VaBone.h"

#include <cstdint>
#include <vector>

struct VagViewVolume;
struct VagVisibleFace;

struct VagBoneTubeArrays {
    int triangleCount = 0;
    std::vector<unsigned int> indices;  // three per triangle
    std::vector<float> positions;       // x, y, z per corner entry
    std::vector<float> normals;
};

class VagBone : public Vag_BodyElement {
public:
    static float tubeRadius;  // 0.15

    std::vector<VagVertex> tube;          // 2n corners
    std::vector<VagPolygon*> polygons;    // two caps, then n sides; owned
    VagMaterial* overrideMaterial = nullptr;
    std::uint32_t color = 0;
    bool useMaterial = true;
    int sides = 4;
    VtPoint first, second;
    float minXValue = 0, maxXValue = 0, minYValue = 0, maxYValue = 0, minZValue = 0, maxZValue = 0;
    VagBoneTubeArrays arrays;

    VagBone() : Vag_BodyElement(VagBoneType) {}
    VagBone(const VtPoint& a, const VtPoint& b) : Vag_BodyElement(VagBoneType), first(a), second(b) {}
    // Keeps the material, sides and end points only; build before use.
    VagBone(const VagBone& other);
    VagBone& operator=(const VagBone& other);
    ~VagBone() override { clearGeometry(); }

    void setFromModelBone(const VaBone& b);
    void buildGeometry();
    void clearGeometry();
    void bounds(float radius, int n, float* xmin, float* xmax, float* ymin, float* ymax, float* zmin,
                float* zmax) const;
    void changeEffectBodyId(int from, int to);
    // The display polygons against the view, as a body's box is tested; the
    // collected normal is each polygon's own.
    bool isInViewVolume(const VagViewVolume& v, std::vector<VagVisibleFace>* collector) const;
    // Draws with the override, the flat colour, one material per polygon from
    // the list, or the own material; needs a current OpenGL context.
    void draw(VagMaterial* const* list, VagMaterial* overrideM);

    float minX() const override { return minXValue; }
    float maxX() const override { return maxXValue; }
    float minY() const override { return minYValue; }
    float maxY() const override { return maxYValue; }
    float minZ() const override { return minZValue; }
    float maxZ() const override { return maxZValue; }
    bool hasVertexEffects() const override { return false; }
    void drawSmooth() override { drawFlat(); }
    void drawFlat() override { draw(nullptr, overrideMaterial); }
    void drawOutline() override;
    void reverse() override {}

private:
    void drawArrays();
};

#endif
