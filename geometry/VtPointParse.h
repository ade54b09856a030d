// Points in tagged text: the token parsers that read "x y z" off the front
// of a text and the writer's point line. They live here rather than with
// the other parsers because the toolkit does not depend on geometry.
#ifndef FENWIX_GEOMETRY_VTPOINTPARSE_H
#define FENWIX_GEOMETRY_VTPOINTPARSE_H

#include "geometry/VtPoint.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

class VtMessageStack;
class VtTagWriter;

// Three finite numbers x, y and z, stored only when all three were read.
// The number's own message goes on the given stack (null: vtMessages), then
// "Invalid X component" (or Y, Z) on vtMessages. On failure the text is
// left as it was after its leading white space was removed.
bool VtParsePoint(VtStr& text, VtPoint* out, VtMessageStack* stack = nullptr);
// Points until the text is empty, each appended as a new heap point that
// the caller owns; false at the first bad point (the points before it stay
// in the list).
bool VtParsePointList(VtStr& text, VtList<VtPoint*>& list);

// tag ": " and x, y and z separated by single blanks, in the stream's
// current floating-point format.
void VtWritePoint(VtTagWriter& writer, const VtStr& tag, const VtPoint& p);

#endif
