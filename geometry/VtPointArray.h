// Geometry on arrays of points: polygon normals, point-in-polygon tests,
// bounds, closest points, barycentric weights, intersections, triangulation
// and smoothing. A polygon is a VtArray<VtPoint> of its vertices in order,
// closed implicitly from the last vertex to the first. Single precision.
#ifndef FENWIX_GEOMETRY_VTPOINTARRAY_H
#define FENWIX_GEOMETRY_VTPOINTARRAY_H

#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"

// Unit normal by Newell's method over every edge including the closing one;
// (0, 0, 0) when degenerate. An empty polygon gives (0, 0, 0).
VtPoint VtPolygonNormal(const VtArray<VtPoint>& poly);
// Even-odd rule; an empty polygon contains nothing.
bool VtPointInPolygon2D(const VtArray<VtPoint2D>& poly, const VtPoint2D& p);
// Writes the eight corners into elements 0-7 (the array must hold eight), x
// varying fastest, then y, then z.
void VtPointArraySetBoxCorners(VtArray<VtPoint>& corners, float xmin, float ymin, float zmin,
                               float xmax, float ymax, float zmax);
// The first point sets all six values; an empty array leaves them unchanged.
void VtPointArrayBounds(float* xmin, float* xmax, float* ymin, float* ymax, float* zmin,
                        float* zmax, const VtArray<VtPoint>& points);
// Minima start at 3.4028235e38 and maxima at -3.4028235e38.
void VtPointArrayBoundsOrEmpty(float* xmin, float* xmax, float* ymin, float* ymax, float* zmin,
                               float* zmax, const VtArray<VtPoint>& points);
// (sum of w_i p_i) / (sum of w_i) over the points that have a weight.
void VtPointArrayWeightedCentroid(VtPoint& out, const VtArray<VtPoint>& points,
                                  const VtArray<float>& weights);
// |(p1 - p0) x (p2 - p0)| > 0 for the first three points (false for fewer).
bool VtPointArrayFirstTriangleHasArea(const VtArray<VtPoint>& points);
VtPoint VtClosestPointOnSegment(const VtPoint& a, const VtPoint& b, const VtPoint& p);
VtPoint2D VtClosestPointOnSegment2D(const VtPoint2D& a, const VtPoint2D& b, const VtPoint2D& p);
// Weights of T0, T1, T2 (tri[0..2], tri[3..5], tri[6..8]) for p, computed in
// the coordinate plane that the triangle faces most.
void VtTriangleBarycentric(VtPoint& out, const float p[3], const float tri[9]);
// Parameter t of origin + t dir on the plane; false when dir . n is 0.
bool VtLinePlaneParameter(float* t, const VtPoint& origin, const VtPoint& dir,
                          const VtPoint& planePoint, const VtPoint& planeNormal);
// First hit of the ray with the open cylinder of the given radius around the
// segment a-b (end caps never hit).
bool VtRayCylinderIntersect(float* t, const VtPoint& origin, const VtPoint& dir, const VtPoint& a,
                            const VtPoint& b, float radius);
// The point of the polygon's surface nearest to p over the fan triangles
// (0, i-1, i). signedDistance (along the chosen triangle's normal) and
// triangle may be null. When no fan triangle has area the result is
// (0, 0, 0) and triangle is (0, -2, -1): callers test before indexing.
VtPoint VtPolygonClosestPoint(const VtArray<VtPoint>& poly, const VtPoint& p, float* signedDistance,
                              int triangle[3]);
// Ear-like triangulation by the shortest diagonal among convex corners. The
// output holds the triangles found: n - 2 for a polygon of n points, fewer
// when the remaining ring has no convex corner (all collinear).
void VtPointArrayTriangulate(const VtArray<VtPoint>& poly, VtArray<VtArray<int> >& triangles);
// Smooths the inner points (2 .. n-3) from the values before smoothing.
void VtPointArraySmooth(VtArray<VtPoint>& points);

#endif
