// Evaluation and fitting of body poses; see VaPoseEval.h.
#include "motion/VaPoseEval.h"

#include "geometry/VtEuler.h"
#include "model/VaBody.h"
#include "toolkit/VtMessage.h"

#include <cmath>
#include <sstream>

namespace {

// Turns a frame's system variables into body poses, and writes wanted poses back as variables.
// Evaluation folds a body map's transforms into a local coordinate system, and the walks up the
// body tree extend that to global ones. Rotations and translations are written through one setter
// that respects held variables. Fitting builds on both: it splits a wanted rotation into Euler
// angles, writes them, places the translations, and can then read the frame back to measure the
// miss. The delta, compose, change and copy operations work out a wanted pose and hand it to the
// fit.
const float halfPi = 1.5707964f;
const float pi = 3.1415927f;

// Accepts a null entry, so loops over a body map can use it as their only test before touching the
// transform.
bool isUnlocked(const VaUnlockedTransform* t) { return t && !t->isLocked(); }

// The three numbers as "x,y,z" with the stream's default conversion.
void writeTriple(std::ostream& os, const float v[3])
{
    os << double(v[0]) << "," << double(v[1]) << "," << double(v[2]);
}

void preRotate(VtMatrix3& m, VtAxis axis, float angle)
{
    // Any axis other than X and Y is taken as Z.
    if (axis == VtXAxis) VtMatrix3PreRotateX(m, angle);
    else if (axis == VtYAxis) VtMatrix3PreRotateY(m, angle);
    else VtMatrix3PreRotateZ(m, angle);
}

// Collects one kind of value, rotations or translations, indexed by axis and not by position in
// the list. The zeros set first are what a caller sees for an axis that is locked or absent.
void getValues(const VaFrame& frame, const VaUnlockedBodyMap* map, bool rotations, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    if (!map) return;
    for (int i = 0; i < map->count(); ++i) {
        const VaUnlockedTransform* t = (*map)[i];
        if (!isUnlocked(t) || t->isRotation() != rotations) continue;
        out[t->axis] = t->value(frame.values);
    }
}

// The counterpart of getValues: v is indexed by axis, so two unlocked transforms of the same kind
// on one axis both receive the same number. Locked transforms are skipped, and held variables are
// dealt with by the setter called for each entry.
void setValues(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, bool rotations, const float v[3])
{
    if (!wrapper.map) return;
    for (int i = 0; i < wrapper.map->count(); ++i) {
        VaUnlockedTransform* t = (*wrapper.map)[i];
        if (!isUnlocked(t) || t->isRotation() != rotations) continue;
        VaWritableTransformSetValue(VaWritableTransformWrapper(t, wrapper.heldVariables), frame, v[t->axis]);
    }
}

const VaConvertMotionOptions& quietOptions()
{
    // True means skip verification, so a fit with these options writes its values and pushes no
    // accuracy errors. The tolerances inside are passed along by callers but not consulted.
    static const VaConvertMotionOptions options(true);
    return options;
}

// Fits without a reference frame, so the angles are continued from zero. The result is dropped: a
// map whose rotations form no valid Euler order leaves the frame as it was, and the caller is not
// told.
void quietFit(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const VtMatrix3& r, const VtPoint& t)
{
    VaFitBodyMapToPose(r, t, frame, wrapper, nullptr, quietOptions(), quietOptions().translationTolerance);
}

// Dereferences the map, so callers must have ruled out null first.
bool hasAllUnlockedRotations(const VaUnlockedBodyMap* map)
{
    return map->hasUnlockedRx() && map->hasUnlockedRy() && map->hasUnlockedRz();
}

// The switch to the other equivalent Euler triple of the order.
void switchTriple(float angles[3], const int order[3])
{
    // The order holds axis numbers from 1, hence the - 1. With order 1, 2, 3 the angles (0.2, 2.0,
    // 0.1) become about (3.34, 1.14, 3.24), which is the same rotation with a smaller middle
    // angle.
    angles[order[0] - 1] += pi;
    angles[order[1] - 1] = pi - angles[order[1] - 1];
    angles[order[2] - 1] += pi;
}

// Whether the rotation reached is within the tolerance; when not, and with
// report, the error E is pushed with the angles.
bool verifyRotation(const VtMatrix3& r, const VaFrame& frame, const VaUnlockedBodyMap* map, const int order[3],
                    int orderCount, const float desired[3], const float modified[3], float tolerance, bool report)
{
    // The angles are read back from the frame and not taken from modified, so a held variable that
    // refused its value shows up as error.
    float actual[3];
    VaGetBodyMapRotation(frame, map, actual);
    VtMatrix3 ra(1.0f);
    // Without rotations ra stays the identity, so such a body passes only if the wanted rotation
    // is itself close to none.
    if (orderCount == 3) VtMatrix3FromEulerAngles(ra, actual, order);
    VtMatrix3 raT, diff;
    VtMatrix3Transpose(raT, ra);
    // When both rotations agree, r times the transpose of ra is the identity and its rotation
    // vector is zero. Otherwise the length of that vector is the angle between them in radians,
    // one number for all three axes.
    VtMatrix3Multiply(diff, r, raT);
    VtPoint v;
    VtMatrix3ToRotationVector(diff, v);
    float error = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // An error exactly equal to the tolerance still passes.
    if (!(error > tolerance)) return true;
    if (!report) return false;
    std::ostringstream angles;
    angles << "Desired angles = ";
    writeTriple(angles, desired);
    angles << "\nModified angles = ";
    writeTriple(angles, modified);
    angles << "\n";
    VtGlobalError(angles.str().c_str());
    std::ostringstream off;
    off << "Rotation would be off by " << double(error) << " radians.\n";
    VtGlobalError(off.str().c_str());
    return false;
}

// Compares axis values, not the wanted translation itself: local already holds what each
// translation should carry after the rotations before it. An axis without a translation is 0 on
// both sides and adds nothing, while a locked one reads back as 0, so a wanted 0.3 there is an
// error of 0.3.
bool verifyTranslation(const VaFrame& frame, const VaUnlockedBodyMap* map, const float local[3], float tolerance,
                       bool report)
{
    float actual[3];
    VaGetBodyMapTranslation(frame, map, actual);
    float dx = actual[0] - local[0], dy = actual[1] - local[1], dz = actual[2] - local[2];
    float error = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(error > tolerance)) return true;
    if (!report) return false;
    std::ostringstream off;
    off << "Translation would be off by " << double(error) << " inches.";
    VtGlobalError(off.str().c_str());
    std::ostringstream detail;
    detail << "Desired translation: ";
    writeTriple(detail, local);
    detail << "\nActual translation: ";
    writeTriple(detail, actual);
    VtGlobalError(detail.str().c_str());
    return false;
}

}  // namespace

// --- Evaluation ----------------------------------------------------------------

VtCoordSystem VaComputeLocalCoordSystem(const VaVarArray& values, const VaUnlockedBodyMap* map)
{
    VtCoordSystem cs(1.0f);
    if (!map) return cs;
    // Locked transforms are applied here too; only null entries are skipped.
    // VaComputeBodyMapRotation differs in leaving the locked ones out.
    for (int i = 0; i < map->count(); ++i)
        if ((*map)[i]) (*map)[i]->apply(values, cs);
    return cs;
}

VtCoordSystem VaComputeLocalCoordSystem(const VaFrame& frame, const VaUnlockedBodyMap* map)
{
    return VaComputeLocalCoordSystem(frame.values, map);
}

void VaComputeLocalRotationTranslation(const VaFrame& frame, const VaUnlockedBodyMap* map, VtMatrix3& rotation,
                                       VtPoint& translation)
{
    VtCoordSystem cs = VaComputeLocalCoordSystem(frame, map);
    VtCoordSystemGetRotation(cs, rotation);
    VtCoordSystemGetTranslation(cs, translation);
}

// Evaluates the whole map and keeps only the rotation part, so translations in the list do not
// affect the result.
VtQuaternion VaBodyMapLocalRotation(const VaUnlockedBodyMap* map, const VaVarArray& values)
{
    VaReadOnlyBodyMapWrapper wrapper(map);
    VtCoordSystem cs = VaComputeLocalCoordSystem(values, wrapper.map);
    VtMatrix3 r(cs);
    VtQuaternion q;
    VtMatrix3ToQuaternion(r, q);
    return q;
}

VtMatrix3 VaComputeBodyMapRotation(const VaFrame& frame, const VaUnlockedBodyMap* map)
{
    VtMatrix3 m(1.0f);
    if (!map) return m;
    for (int i = 0; i < map->count(); ++i) {
        const VaUnlockedTransform* t = (*map)[i];
        if (isUnlocked(t) && t->isRotation()) preRotate(m, t->axis, t->value(frame.values));
    }
    return m;
}

void VaGetBodyMapRotation(const VaFrame& frame, const VaUnlockedBodyMap* map, float out[3])
{
    getValues(frame, map, true, out);
}

void VaGetBodyMapTranslation(const VaFrame& frame, const VaUnlockedBodyMap* map, float out[3])
{
    getValues(frame, map, false, out);
}

void VaGetBodyMapTranslation(const VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, float out[3])
{
    getValues(frame, wrapper.map, false, out);
}

VtPoint VaGetBodyMapScale(const VaFrame& frame, const VaUnlockedBodyMap* map)
{
    // An axis without a scale variable has an id of 0 and keeps the neutral factor 1.
    float s[3] = {1.0f, 1.0f, 1.0f};
    if (map)
        for (int a = 0; a < 3; ++a)
            if (map->scaleVariableIds[a] > 0) s[a] = VaScaleFromVariable(frame, map->scaleVariableIds[a]);
    return VtPoint(s[0], s[1], s[2]);
}

VtCoordSystem VaComputeGlobalCoordSystem(const VaBody* body)
{
    VtCoordSystem cs(1.0f);
    // Each ancestor is multiplied on after the bodies below it, so the body's own transform acts
    // first and the outermost ancestor last. A null body or the reference body itself gives the
    // identity.
    for (const VaBody* b = body; b && b->id() != 0; b = b->parent()) VtCoordSystemMultiplyAffine(cs, b->transform);
    return cs;
}

VtCoordSystem VaComputeFrameGlobalCoordSystem(const VaBody* body, const VaMapping& mapping, const VaFrame& frame)
{
    VtCoordSystem cs(1.0f);
    for (const VaBody* b = body; b && b->id() != 0; b = b->parent()) {
        const VaUnlockedBodyMap* map = mapping.bodyMap(b->id());
        // The local pose must come before the body's fixed transform, since it moves the body
        // within its own frame. An unmapped body contributes its fixed transform alone.
        if (map) VtCoordSystemMultiplyAffine(cs, VaComputeLocalCoordSystem(frame, map));
        VtCoordSystemMultiplyAffine(cs, b->transform);
    }
    return cs;
}

// The inverse of VaApplyBodyDelta for modes 1 and 2: applying the change to frame b with the same
// mode gives the pose at a again. In mode 1, for instance, Rb * transpose(Rb) * Ra is Ra and tb +
// (ta - tb) is ta. Keep the two functions in step when changing either.
void VaComputeBodyFrameChange(const VaWritableBodyMapWrapper& wrapper, const VaFrame& a, const VaFrame& b, int mode,
                              VtMatrix3& rotation, VtPoint& translation)
{
    VtMatrix3 ra, rb;
    VtPoint ta, tb;
    VaComputeLocalRotationTranslation(a, wrapper.map, ra, ta);
    VaComputeLocalRotationTranslation(b, wrapper.map, rb, tb);
    VtMatrix3 rbT;
    VtMatrix3Transpose(rbT, rb);
    // Equal rotations give a clean identity, where the product of a matrix and its transpose could
    // carry rounding noise.
    if (VtMatrix3Equal(ra, rb)) rotation = VtMatrix3(1.0f);
    else if (mode == 1) VtMatrix3Multiply(rotation, rbT, ra);
    else VtMatrix3Multiply(rotation, ra, rbT);
    VtPoint d(ta.x - tb.x, ta.y - tb.y, ta.z - tb.z);
    if (mode == 2) VtMatrix3TransformVector(translation, d, rbT);
    else translation = d;
}

// --- Writing -----------------------------------------------------------------

void VaWritableTransformSetValue(const VaWritableTransformWrapper& wrapper, VaFrame& frame, float value)
{
    const VaUnlockedTransform* t = wrapper.transform;
    if (!t) return;
    if (t->isSimple()) {
        int id = t->simpleVariableId();
        // A held variable keeps its value and the caller gets no sign of it; only a verified fit
        // notices. Variable ids start at 1, so the test for id > 0 keeps a locked transform from
        // being looked up as held.
        if (id > 0 && wrapper.isHeld(id)) return;
        t->setValue(frame.values, value);
        return;
    }
    // Held variables act as constants: the change goes to the free ones.
    VaSysVarComb folded(wrapper, *t->combination(), frame.values);
    // The folding is given the frame's present values, so held variables should have their final
    // values in the frame before this runs.
    folded.setValue(frame.values, value);
}

void VaSetBodyMapRotation(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    setValues(frame, wrapper, true, v);
}

void VaSetBodyMapRotation(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const float angles[3])
{
    setValues(frame, wrapper, true, angles);
}

void VaSetBodyMapTranslation(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    setValues(frame, wrapper, false, v);
}

void VaSetBodyMapTranslation(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const float values[3])
{
    setValues(frame, wrapper, false, values);
}

// Writes straight to the scale variables: it takes a bare map without held variables, so the hold
// rule of the rotation and translation setters does not apply here.
void VaSetBodyMapScale(VaFrame& frame, const VaUnlockedBodyMap* map, const VtPoint& scale)
{
    if (!map) return;
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int a = 0; a < 3; ++a)
        if (map->scaleVariableIds[a] > 0) VaScaleToVariable(frame, map->scaleVariableIds[a], s[a]);
}

void VaScaleToVariable(VaFrame& frame, int variableId, float component)
{
    // Storing the offset from 1 makes a frame full of zeros mean unscaled: a factor of 1.25 is
    // stored as 0.25 and read back as 1.25.
    if (variableId >= 1 && variableId <= frame.numVariables()) frame.setValue(variableId, component - 1.0f);
}

float VaScaleFromVariable(const VaFrame& frame, int variableId)
{
    if (variableId < 1 || variableId > frame.numVariables()) return 1.0f;
    return frame.value(variableId) + 1.0f;
}

// --- Fitting -------------------------------------------------------------------

namespace {

// Does the work behind the public fits; report only decides whether misses are pushed as messages,
// not what is written. The order is fixed: rotations are settled first, because the translations
// are expressed relative to them, and verification comes last because it reads the frame. A false
// from verification does not undo the writes.
bool fitBodyMapToPose(const VtMatrix3& r, const VtPoint& t, VaFrame& frame, const VaWritableBodyMapWrapper& wrapper,
                      const VaFrame* reference, const VaConvertMotionOptions& options, float translationTolerance,
                      bool report)
{
    const VaUnlockedBodyMap* map = wrapper.map;
    // With no map there is nothing to write, which counts as success whatever pose was wanted.
    if (!map) return true;
    int order[3] = {0, 0, 0};
    int orderCount = 0;
    // What hasUnlockedRx, Ry and Rz answer, found on the same walk.
    bool unlocked[3] = {false, false, false};
    // Locked rotations count towards the order as well, since the Euler split needs all three
    // axes. A list with rotations z, x, y gives the order 3, 1, 2. The count goes on past three
    // while the array does not, so a fourth rotation is detected without writing beyond the end.
    for (int i = 0; i < map->count(); ++i) {
        const VaUnlockedTransform* tr = (*map)[i];
        if (!tr || !tr->isRotation()) continue;
        if (orderCount < 3) order[orderCount] = int(tr->axis) + 1;
        ++orderCount;
        if (!tr->isLocked()) unlocked[tr->axis] = true;
    }
    // The Euler order is only defined for three rotations about three axes.
    if (orderCount != 0 && (orderCount != 3 || !VtEulerAxesAreValid(order))) return false;

    float angles[3] = {0.0f, 0.0f, 0.0f};
    float modified[3] = {0.0f, 0.0f, 0.0f};
    if (orderCount == 3) {
        float raw[3];
        VtMatrix3ToEulerAngles(raw, order, r);
        float previous[3] = {0.0f, 0.0f, 0.0f};
        // The reference is read before the first write, so it may be the same object as frame.
        if (reference) VaGetBodyMapRotation(*reference, map, previous);
        // Chooses, among the angles for the same rotation, values that follow on from the previous
        // ones, so that a motion does not jump by a full turn between frames.
        VtEulerMakeContinuous(angles, previous, raw, order);
        for (int a = 0; a < 3; ++a) {
            // A locked axis will be forced to 0 below, so a large angle on it would be lost. The
            // equivalent triple moves it near zero: with y locked in the middle and at 3.0, the
            // switch gives about 0.14, and x and z take up the half turns. One switch is enough,
            // as a second would lead back to the first triple.
            if (!unlocked[a] && std::fabs(angles[a]) > halfPi) {
                switchTriple(angles, order);
                break;
            }
        }
        // The angles before this step are kept apart, so that an error message can show both what
        // was wanted and what the locks allowed.
        for (int a = 0; a < 3; ++a) modified[a] = unlocked[a] ? angles[a] : 0.0f;
        VaSetBodyMapRotation(frame, wrapper, modified);
    }

    // Each translation takes the wanted translation in the frame of the
    // unlocked rotations before it; only the first three are written.
    VtMatrix3 a(1.0f);
    float local[3] = {0.0f, 0.0f, 0.0f};
    VaUnlockedTransform* written[3] = {nullptr, nullptr, nullptr};
    int translations = 0;
    for (int i = 0; i < map->count() && translations < 3; ++i) {
        VaUnlockedTransform* tr = (*map)[i];
        if (!tr) continue;
        if (tr->isTranslation()) {
            VtPoint v;
            // Turns the wanted translation back through the rotations gathered so far, then keeps
            // the component on this transform's axis. If the translations head the list, the
            // matrix is still the identity and a wanted (1, 2, 3) is written as 1, 2 and 3.
            VtMatrix3TransposeTransformVector(v, a, t);
            const float c[3] = {v.x, v.y, v.z};
            local[tr->axis] = c[tr->axis];
            // Locked translations are recorded too and use up one of the three places. They are
            // not written, but their wanted value stays in local, where verification can see that
            // it was missed.
            written[translations++] = tr;
        } else if (isUnlocked(tr)) {
            preRotate(a, tr->axis, modified[tr->axis]);
        }
    }
    for (int i = 0; i < translations; ++i)
        if (isUnlocked(written[i]))
            VaWritableTransformSetValue(VaWritableTransformWrapper(written[i], wrapper.heldVariables), frame,
                                        local[written[i]->axis]);

    // Without verification the answer is true even if locks or held variables kept the pose from
    // being reached.
    if (!options.verifyFit) return true;
    bool ok = verifyRotation(r, frame, map, order, orderCount, angles, modified, options.rotationTolerance, report);
    if (!ok && !report) return false;  // the verdict is known, and nothing is to be said
    // When reporting, this runs even after a rotation miss, so that both errors reach the
    // messages. The limit is the separate argument; the translation tolerance inside options is
    // not read.
    if (!verifyTranslation(frame, map, local, translationTolerance, report)) return false;
    return ok;
}

}  // namespace

bool VaFitBodyMapToPose(const VtMatrix3& r, const VtPoint& t, VaFrame& frame, const VaWritableBodyMapWrapper& wrapper,
                        const VaFrame* reference, const VaConvertMotionOptions& options, float translationTolerance)
{
    return fitBodyMapToPose(r, t, frame, wrapper, reference, options, translationTolerance, true);
}

bool VaFitBodyToCoordSystem(const VtCoordSystem& cs, VaFrame& frame, const VaWritableBodyMapWrapper& wrapper,
                            const VaFrame* reference, const VaConvertMotionOptions& options,
                            float translationTolerance)
{
    VtMatrix3 r(cs);
    // The translation is in the fourth row of the matrix, as points are row vectors multiplied
    // from the left.
    VtPoint t(cs.m[3][0], cs.m[3][1], cs.m[3][2]);
    return fitBodyMapToPose(r, t, frame, wrapper, reference, options, translationTolerance, true);
}

bool VaFitBodyToCoordSystemSilently(const VtCoordSystem& cs, VaFrame& frame, const VaWritableBodyMapWrapper& wrapper,
                                    const VaFrame* reference, const VaConvertMotionOptions& options,
                                    float translationTolerance)
{
    VtMatrix3 r(cs);
    VtPoint t(cs.m[3][0], cs.m[3][1], cs.m[3][2]);
    return fitBodyMapToPose(r, t, frame, wrapper, reference, options, translationTolerance, false);
}

// Puts a change on top of the reference pose and fits frame to the result. In mode 1 the change is
// multiplied on after the reference rotation and d is added as it is. In other modes it goes
// before, and d is first turned by the reference rotation. The reference is evaluated before the
// fit writes, so it may be the same object as frame.
void VaApplyBodyDelta(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const VtMatrix3& r, const VtPoint& d,
                      const VaFrame& reference, int mode)
{
    VtMatrix3 rl;
    VtPoint tl;
    VaComputeLocalRotationTranslation(reference, wrapper.map, rl, tl);
    VtMatrix3 wanted;
    VtPoint t;
    if (mode == 1) {
        VtMatrix3Multiply(wanted, rl, r);
        t = VtPoint(tl.x + d.x, tl.y + d.y, tl.z + d.z);
    } else {
        VtMatrix3Multiply(wanted, r, rl);
        VtPoint dr;
        VtMatrix3TransformVector(dr, d, rl);
        t = VtPoint(tl.x + dr.x, tl.y + dr.y, tl.z + dr.z);
    }
    quietFit(frame, wrapper, wanted, t);
}

void VaComposeBodyPose(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const VaFrame& reference,
                       const VaFrame& delta, int mode)
{
    if (!wrapper.map) return;
    VtMatrix3 r;
    VtPoint t;
    VaComputeLocalRotationTranslation(reference, wrapper.map, r, t);
    if (hasAllUnlockedRotations(wrapper.map)) {
        // The roles are swapped here: the pose of delta is the base and the pose of reference is
        // the change put on it. In mode 1 the rotation is therefore delta's times reference's.
        VaApplyBodyDelta(frame, wrapper, r, t, delta, mode);
        return;
    }
    // With an axis missing, a combined rotation could not be split without loss, so this fit
    // settles the translation and the angles are added axis by axis: 0.3 and 0.2 give 0.5. The
    // angles must be set after the fit, which writes rotations of its own. They are read from
    // delta and reference after that write, so on this path neither may be the same object as
    // frame.
    VaApplyBodyDelta(frame, wrapper, VtMatrix3(1.0f), t, delta, mode);
    float atDelta[3], atReference[3];
    VaGetBodyMapRotation(delta, wrapper.map, atDelta);
    VaGetBodyMapRotation(reference, wrapper.map, atReference);
    VaSetBodyMapRotation(frame, wrapper, atDelta[0] + atReference[0], atDelta[1] + atReference[1],
                         atDelta[2] + atReference[2]);
}

void VaComposeBodyTreePose(VaFrame& frame, const VaBody* body, VaConvertMotionMapping& mapping,
                           const VaFrame& reference, const VaFrame& delta, int mode, bool recurse)
{
    if (!body) return;
    VaUnlockedBodyMap* map = mapping.bodyMap(body->id());
    // A body without a map is passed over, but its children are still visited.
    if (map) VaComposeBodyPose(frame, VaWritableBodyMapWrapper(map, &mapping.heldVariables), reference, delta, mode);
    if (!recurse) return;
    for (int i = 0; i < body->numChildren(); ++i)
        VaComposeBodyTreePose(frame, body->childBody(i), mapping, reference, delta, mode, true);
}

// The frame receives the change itself as its pose; nothing already in it is added to.
void VaApplyBodyFrameChange(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const VaFrame& a,
                            const VaFrame& b, int mode)
{
    if (!wrapper.map) return;
    VtMatrix3 r;
    VtPoint t;
    VaComputeBodyFrameChange(wrapper, a, b, mode, r, t);
    if (hasAllUnlockedRotations(wrapper.map)) {
        quietFit(frame, wrapper, r, t);
        return;
    }
    // As in VaComposeBodyPose, the translation is fitted first and the rotations are then
    // overwritten by differences per axis, such as 0.5 - 0.2 = 0.3. Both source frames are read
    // after the fit, so they must be separate objects from frame.
    quietFit(frame, wrapper, VtMatrix3(1.0f), t);
    float atA[3], atB[3];
    VaGetBodyMapRotation(a, wrapper.map, atA);
    VaGetBodyMapRotation(b, wrapper.map, atB);
    VaSetBodyMapRotation(frame, wrapper, atA[0] - atB[0], atA[1] - atB[1], atA[2] - atB[2]);
}

void VaCopyBodyTreePose(const VaBody* source, const VaMapping& sourceMapping, const VaFrame& sourceFrame,
                        const VaBody* destination, VaConvertMotionMapping& destinationMapping,
                        VaFrame& destinationFrame, bool recurse)
{
    if (!source || !destination) return;
    const VaUnlockedBodyMap* from = sourceMapping.bodyMap(source->id());
    VaUnlockedBodyMap* to = destinationMapping.bodyMap(destination->id());
    if (from && to) {
        // The pose travels as a coordinate system and not as variable values, so the two maps may
        // use different variables or another rotation order. What the destination's locks cannot
        // express is dropped without an error.
        VtCoordSystem cs = VaComputeLocalCoordSystem(sourceFrame, from);
        VaFitBodyToCoordSystem(cs, destinationFrame, VaWritableBodyMapWrapper(to, &destinationMapping.heldVariables),
                               nullptr, quietOptions(), quietOptions().translationTolerance);
    }
    if (!recurse) return;
    // With 3 children on one side and 2 on the other, two pairs are copied and the third subtree
    // is left alone.
    int n = source->numChildren() < destination->numChildren() ? source->numChildren() : destination->numChildren();
    for (int i = 0; i < n; ++i)
        VaCopyBodyTreePose(source->childBody(i), sourceMapping, sourceFrame, destination->childBody(i),
                           destinationMapping, destinationFrame, true);
}
