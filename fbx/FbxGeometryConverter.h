// Triangulation of scene geometry.
//
// Meshes are triangulated in place: the mesh object stays the node's
// attribute, so its skins, clusters (whose indices name control points, which
// do not change), shapes and materials stay attached. Polygons become
// triangles by ear clipping in the polygon's own plane, so concave polygons
// come out right; outlines of more than 512 corners are fanned from their
// first corner, which bounds the work. A quad is split along its shorter
// diagonal, as Maya does, or along the other one when only that keeps both
// halves inside it. Polygons of one or two corners (points and lines) have
// no area and are dropped. Layer elements follow: per-polygon values are
// repeated for each triangle, per-polygon-vertex values follow their corners,
// edge values follow their edges (a new inner edge takes the element's zero
// value), and per-control-point and all-same values are kept.
//
// NURBS surfaces and patches are replaced by a mesh over their control net:
// one vertex per control point (so their skins stay valid), two triangles per
// cell of the grid, closed and periodic directions wrapped. The vertices of
// an open NURBS surface lie on the surface, at their control points' Greville
// parameters; the others keep the control points' places.
#ifndef FENWIX_FBX_FBXGEOMETRYCONVERTER_H
#define FENWIX_FBX_FBXGEOMETRYCONVERTER_H

class FbxManager;
class FbxMesh;
class FbxNode;
class FbxNodeAttribute;
class FbxNurbs;
class FbxPatch;
class FbxScene;

class FbxGeometryConverter
{
public:
    explicit FbxGeometryConverter(FbxManager* manager);

    // Every mesh, NURBS surface and patch of the scene's nodes. True when all
    // of them are triangle meshes afterwards. replace = false leaves the
    // scene as it is (the converted copies are not kept); legacy is ignored.
    bool Triangulate(FbxScene* scene, bool replace, bool legacy = false);
    // One attribute: the triangulated attribute (the same mesh object for a
    // mesh; a new mesh that replaced it on its nodes for NURBS and patches
    // when replace is set), or null when it holds no surface geometry.
    FbxNodeAttribute* Triangulate(FbxNodeAttribute* attribute, bool replace, bool legacy = false);

    // Memory running out makes these fail (false or null) instead of ending
    // the program.
    // Triangulates a mesh in place. False when the mesh is null.
    bool TriangulateInPlace(FbxMesh* mesh);
    // A new triangle mesh (owned by the manager) over the control net.
    FbxMesh* MeshFromNurbs(const FbxNurbs* nurbs);
    FbxMesh* MeshFromPatch(const FbxPatch* patch);

    // Ear-clipping triangulation of one polygon: points in order, out gets
    // triples of positions into the polygon. Returns the triangle count
    // (n - 2 for n >= 3, else 0).
    static int TriangulatePolygon(const double (*points)[3], int count, int (*out)[3]);

private:
    bool triangulateScene(FbxScene* scene, bool replace, bool legacy);

    FbxManager* mManager;
};

#endif
