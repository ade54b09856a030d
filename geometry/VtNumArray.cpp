/*
 * Fills, interpolates, combines and compares integer and float arrays. The arithmetic operators
 * are thin: each passes a small functor to a shared loop, directly for the compound forms and on a
 * copy of the left operand for the binary ones. The comparisons go through two templates of their
 * own, and the member oneMinusLerp forwards to the free function, so a change to a template
 * reaches the int and float versions alike.
 */
#include "geometry/VtNumArray.h"

#include <algorithm>

// count values from start, each step after the one before (added up, so a
// float step accumulates as it always has).
template <class T> static void fillSteps(VtArray<T>& a, int count, T start, T step)
{
    // A count of 0 or less leaves the array as its default constructor made it.
    if (count <= 0) return;
    a.setLength(count);
    T v = start;
    for (int i = 0; i < count; ++i) {
        a[i] = v;
        v += step;
    }
}

VtIntArray::VtIntArray(int count, int start, int step) { fillSteps(*this, count, start, step); }

VtFloatArray::VtFloatArray(int count, float start, float step) { fillSteps(*this, count, start, step); }

float VtFloatArrayOneMinusLerp(const VtArray<float>& samples, float t)
{
    // Example: samples 0, 0.5, 1 and t = 0.75 give x = 1.5, i = 1 and f = 0.5, so the interpolated
    // value is 0.75 and the result 0.25.
    const int n = samples.count();
    if (n == 0) return 1.0f;
    const float x = float(n - 1) * t;
    int i = static_cast<int>(x);
    // t outside [0, 1] (or not a number) reads the end samples, never past them.
    if (!(x >= 0.0f)) i = 0;
    if (i > n - 1) i = n - 1;
    const float f = x - float(i);
    const float a = samples[i];
    // At the last sample b equals a, so f cancels out and a finite t above 1 still gives one minus
    // that sample.
    const float b = (i + 1 < n) ? samples[i + 1] : a;
    return 1.0f - (f * b + (1.0f - f) * a);
}

float VtFloatArray::oneMinusLerp(float t) const
{
    return VtFloatArrayOneMinusLerp(*this, t);
}

namespace {

// The functors change their first argument in place and take the second by value, so an array
// combined with itself reads each element before changing it.
struct Add {
    template <class T> void operator()(T& a, T b) const { a += b; }
};
struct Sub {
    template <class T> void operator()(T& a, T b) const { a -= b; }
};
struct Mul {
    template <class T> void operator()(T& a, T b) const { a *= b; }
};
// For int the quotient is cut towards zero: -7 / 2 gives -3.
struct Div {
    template <class T> void operator()(T& a, T b) const { a /= b; }
};

// s is a copy, so it stays the same through the loop even when the caller passed an element of a,
// as in a -= a[0].
template <class T, class Op> VtArray<T>& applyScalar(VtArray<T>& a, T s, Op op)
{
    for (int i = 0; i < a.count(); ++i) op(a[i], s);
    return a;
}

// Only the elements both arrays hold are combined.
template <class T, class Op> VtArray<T>& applyArray(VtArray<T>& a, const VtArray<T>& b, Op op)
{
    // The tail of a longer left array stays as it was: {1, 2, 3} += {10, 20} gives {11, 22, 3}.
    const int n = std::min(a.count(), b.count());
    for (int i = 0; i < n; ++i) op(a[i], b[i]);
    return a;
}

// A copy of a, combined with s (or with b) by op.
template <class R, class T, class Op> R combinedScalar(const VtArray<T>& a, T s, Op op)
{
    // R has to be constructible from VtArray<T> and derive from it; the operation then runs on the
    // copy, and a keeps its values.
    R r(a);
    applyScalar<T>(r, s, op);
    return r;
}

template <class R, class T, class Op> R combinedArray(const VtArray<T>& a, const VtArray<T>& b, Op op)
{
    // The result has the left operand's count, so swapping operands matters even for a sum: {10,
    // 20} + {1, 2, 3} gives {11, 22}, the other way round {11, 22, 3}.
    R r(a);
    applyArray<T>(r, b, op);
    return r;
}

template <class T> bool allEqual(const VtArray<T>& a, T s)
{
    for (int i = 0; i < a.count(); ++i)
        if (!(a[i] == s)) return false;
    return true;
}

template <class T> bool arraysEqual(const VtArray<T>& a, const VtArray<T>& b)
{
    // Must come before the loop, which runs over a's count and would otherwise read past a shorter
    // b.
    if (a.count() != b.count()) return false;
    for (int i = 0; i < a.count(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

} // namespace

// The compound forms return the array they changed, so calls can be chained.
VtArray<int>& operator+=(VtArray<int>& a, int s) { return applyScalar(a, s, Add()); }
VtArray<int>& operator-=(VtArray<int>& a, int s) { return applyScalar(a, s, Sub()); }
VtArray<int>& operator*=(VtArray<int>& a, int s) { return applyScalar(a, s, Mul()); }
VtArray<int>& operator/=(VtArray<int>& a, int s) { return applyScalar(a, s, Div()); }
VtArray<int>& operator+=(VtArray<int>& a, const VtArray<int>& b) { return applyArray(a, b, Add()); }
VtArray<int>& operator-=(VtArray<int>& a, const VtArray<int>& b) { return applyArray(a, b, Sub()); }
VtArray<int>& operator*=(VtArray<int>& a, const VtArray<int>& b) { return applyArray(a, b, Mul()); }
VtArray<int>& operator/=(VtArray<int>& a, const VtArray<int>& b) { return applyArray(a, b, Div()); }

VtIntArray operator+(const VtArray<int>& a, int s) { return combinedScalar<VtIntArray>(a, s, Add()); }
VtIntArray operator-(const VtArray<int>& a, int s) { return combinedScalar<VtIntArray>(a, s, Sub()); }
VtIntArray operator*(const VtArray<int>& a, int s) { return combinedScalar<VtIntArray>(a, s, Mul()); }
VtIntArray operator/(const VtArray<int>& a, int s) { return combinedScalar<VtIntArray>(a, s, Div()); }
VtIntArray operator+(const VtArray<int>& a, const VtArray<int>& b)
{
    return combinedArray<VtIntArray>(a, b, Add());
}
VtIntArray operator-(const VtArray<int>& a, const VtArray<int>& b)
{
    return combinedArray<VtIntArray>(a, b, Sub());
}
VtIntArray operator*(const VtArray<int>& a, const VtArray<int>& b)
{
    return combinedArray<VtIntArray>(a, b, Mul());
}
// Left elements without a divisor are kept undivided: {8, 9, 7} / {2, 3} gives {4, 3, 7}.
VtIntArray operator/(const VtArray<int>& a, const VtArray<int>& b)
{
    return combinedArray<VtIntArray>(a, b, Div());
}
bool operator==(const VtArray<int>& a, int s) { return allEqual(a, s); }
bool operator==(const VtArray<int>& a, const VtArray<int>& b) { return arraysEqual(a, b); }

VtArray<float>& operator+=(VtArray<float>& a, float s) { return applyScalar(a, s, Add()); }
VtArray<float>& operator-=(VtArray<float>& a, float s) { return applyScalar(a, s, Sub()); }
VtArray<float>& operator*=(VtArray<float>& a, float s) { return applyScalar(a, s, Mul()); }
VtArray<float>& operator/=(VtArray<float>& a, float s) { return applyScalar(a, s, Div()); }
VtArray<float>& operator+=(VtArray<float>& a, const VtArray<float>& b) { return applyArray(a, b, Add()); }
VtArray<float>& operator-=(VtArray<float>& a, const VtArray<float>& b) { return applyArray(a, b, Sub()); }
VtArray<float>& operator*=(VtArray<float>& a, const VtArray<float>& b) { return applyArray(a, b, Mul()); }
VtArray<float>& operator/=(VtArray<float>& a, const VtArray<float>& b) { return applyArray(a, b, Div()); }

VtFloatArray operator+(const VtArray<float>& a, float s) { return combinedScalar<VtFloatArray>(a, s, Add()); }
VtFloatArray operator-(const VtArray<float>& a, float s) { return combinedScalar<VtFloatArray>(a, s, Sub()); }
VtFloatArray operator*(const VtArray<float>& a, float s) { return combinedScalar<VtFloatArray>(a, s, Mul()); }
VtFloatArray operator/(const VtArray<float>& a, float s) { return combinedScalar<VtFloatArray>(a, s, Div()); }
VtFloatArray operator+(const VtArray<float>& a, const VtArray<float>& b)
{
    return combinedArray<VtFloatArray>(a, b, Add());
}
VtFloatArray operator-(const VtArray<float>& a, const VtArray<float>& b)
{
    return combinedArray<VtFloatArray>(a, b, Sub());
}
// Multiplies element by element and is not a dot product: {1, 2} * {3, 4} gives {3, 8}.
VtFloatArray operator*(const VtArray<float>& a, const VtArray<float>& b)
{
    return combinedArray<VtFloatArray>(a, b, Mul());
}
VtFloatArray operator/(const VtArray<float>& a, const VtArray<float>& b)
{
    return combinedArray<VtFloatArray>(a, b, Div());
}
// Float comparison is exact, without a tolerance, so rounding such as that of a running sum can
// make it false.
bool operator==(const VtArray<float>& a, float s) { return allEqual(a, s); }
// An array holding a not-a-number value is unequal even to itself.
bool operator==(const VtArray<float>& a, const VtArray<float>& b) { return arraysEqual(a, b); }
