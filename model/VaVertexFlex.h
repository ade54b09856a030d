// Flex weights for skins: vertices of different bodies that meet (within a
// tolerance, in global coordinates) are weighted equally toward each other's
// bodies, and vertices without effects take the averaged weights of their
// neighbours along the element edges of their body. Both group vertices on
// a grid whose cell size is the tolerance.
#ifndef FENWIX_MODEL_VAVERTEXFLEX_H
#define FENWIX_MODEL_VAVERTEXFLEX_H

#include "geometry/VtPoint.h"
#include "model/VaModel.h"
#include "model/VaVertex.h"
#include "toolkit/VtList.h"

// A grid cell: each component trunc(p / cellSize + 0.5), computed in float
// and truncated toward zero. Components are clamped to +-2^30 so that
// neighbouring keys never overflow.
struct VaGridKey {
    int x;
    int y;
    int z;

    bool operator<(const VaGridKey& o) const
    {
        if (x != o.x) return x < o.x;
        if (y != o.y) return y < o.y;
        return z < o.z;
    }
    bool operator==(const VaGridKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
VaGridKey VaGridKeyOf(const VtPoint& p, float cellSize);

// Appends a new effect of the given weight: a flex effect when otherBodyId
// is parentBodyId, otherwise a two-body flex effect toward otherBodyId.
void VaVertexAddFlexEffect(VaVertex& v, int otherBodyId, int parentBodyId, float weight);

// Gives the vertices of the start body's subtree that share a place with
// vertices of other bodies one effect of weight 1/c toward each of the
// other c-1 bodies there (their old effects are deleted first). bodyIds
// limits the pairs to those involving a listed body (empty: all). Warns
// "%d close pairs unflexed, the tolerance is too high." for each pass that
// still snaps pairs together; fails with "Unable to flex vertices, tolerance
// is too high." (nothing changed) when the passes do not settle.
void VaFlexCloseVertices(VaModel& model, VaBody* start, const VtList<int>& bodyIds, float tolerance);

// The grid cell size VaBodySpreadFlexWeights(VaBody&) uses; set by
// VaModelSpreadFlexWeights.
float VaFlexGridCellSize();
void VaSetFlexGridCellSize(float cellSize);

// For each body with a parent (those listed, or all for an empty list):
// VaBodySpreadFlexWeights with the tolerance as cell size.
void VaModelSpreadFlexWeights(VaModel& model, const VtList<int>& bodyIds, float tolerance);
// Vertices of the body without any effect get, per body, the weights of the
// weighted neighbour cells' first vertices summed and divided by the cell's
// neighbour count. A body without a parent is left alone.
void VaBodySpreadFlexWeights(VaBody& body, float cellSize);
void VaBodySpreadFlexWeights(VaBody& body);

#endif
