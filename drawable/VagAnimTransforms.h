// Transforms of bodies from frames and body maps, and the helpers that take
// a transform apart and put it together (translation, angles, scale).
// Row vectors throughout: a * b applies a first.
#ifndef FENWIX_DRAWABLE_VAGANIMTRANSFORMS_H
#define FENWIX_DRAWABLE_VAGANIMTRANSFORMS_H

#include "geometry/VtCoordSystem.h"

class VagBody;
class VaFrame;
class VaMapping;
class VaWritableBodyMapWrapper;

// The identity, then the map's transforms in list order with the frame's
// values; the identity without a frame or a map.
void VagBodyMapTransform(VtCoordSystem& out, const VaFrame* frame, const VaWritableBodyMapWrapper* handle);
// The same onto m, which is not reset first.
void VagApplyBodyMap(VtCoordSystem& m, const VaFrame* frame, const VaWritableBodyMapWrapper* handle);
// The GL modelview matrix times the body-map transform; needs a current
// OpenGL context.
void VagMultBodyMapTransform(const VaFrame* frame, const VaWritableBodyMapWrapper* handle);
// The body-map transform of the mapping's map for the body; the identity
// when the mapping has none.
void VagMappingBodyTransform(VtCoordSystem& out, const VaFrame* frame, const VaMapping* mapping, const VagBody* body);
// From the body's space into the reference body's: M = M * S * F * T for
// the body and each ancestor (the reference body excluded); without
// includeOwn the body's own F is left out.
void VagBodyTransformAtFrame(VtCoordSystem& out, const VaFrame* frame, const VaMapping* mapping, const VagBody* body,
                             bool includeOwn);
void VagComposeBodyToRoot(VtCoordSystem& out, const VagBody* body);
// The map's rotation values about x, y and z (0 for a locked axis).
void VagBodyMapRotation(const VaFrame* frame, const VaWritableBodyMapWrapper* handle, float& x, float& y, float& z);

// Scale = row lengths (0 for a zero row, which then gives angles 0);
// translation = row 3; angles of the normalised rows.
void VagDecomposeTransform(VtPoint& translation, VtPoint& angles, VtPoint& scale, const VtCoordSystem& m);
// Angles about x, y and z with R = Rx * Ry * Rz.
void VagRotationAngles(VtPoint& angles, const VtMatrix3& rotation);
void VagComposeTransform(VtCoordSystem& out, const VtPoint& translation, const VtMatrix3& rotation,
                         const VtPoint& scale);
void VagComposeTransformEuler(VtCoordSystem& out, const VtPoint& translation, const VtPoint& angles,
                              const VtPoint& scale);
float VagPointLength(const VtPoint& p);
// T(-p) * m * T(p): m acting about p.
void VagTransformAboutPoint(VtCoordSystem& out, const VtCoordSystem& m, const VtPoint& p);
// One step past b in the direction from a to b.
void VagExtrapolateTransform(VtCoordSystem& out, const VtCoordSystem& a, const VtCoordSystem& b);

#endif
