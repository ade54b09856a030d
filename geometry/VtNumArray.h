// Integer and float arrays with element-wise arithmetic.
//
// The operators work on any VtArray<int> / VtArray<float> and return new
// VtIntArray / VtFloatArray values. Combining two arrays of different counts
// uses only the elements both have (the rest of the left array is kept), and
// comparing them answers false: nothing is read past the shorter array.
// Integer division by zero is not guarded: divisors must not be 0.
#ifndef FENWIX_GEOMETRY_VTNUMARRAY_H
#define FENWIX_GEOMETRY_VTNUMARRAY_H

#include "toolkit/VtArray.h"

class VtIntArray : public VtArray<int> {
public:
    VtIntArray() {}
    // count elements start, start + step, ... (each the previous plus step).
    VtIntArray(int count, int start, int step);
    VtIntArray(const VtArray<int>& other) : VtArray<int>(other) {}
    VtIntArray(const VtIntArray& other) : VtArray<int>(other) {}
    VtIntArray& operator=(const VtArray<int>& other)
    {
        VtArray<int>::operator=(other);
        return *this;
    }
    VtIntArray& operator=(const VtIntArray& other)
    {
        VtArray<int>::operator=(other);
        return *this;
    }
    ~VtIntArray() override {}
};

class VtFloatArray : public VtArray<float> {
public:
    VtFloatArray() {}
    // Element i is start plus step added i times (a running sum).
    VtFloatArray(int count, float start, float step);
    VtFloatArray(const VtArray<float>& other) : VtArray<float>(other) {}
    VtFloatArray(const VtFloatArray& other) : VtArray<float>(other) {}
    VtFloatArray& operator=(const VtArray<float>& other)
    {
        VtArray<float>::operator=(other);
        return *this;
    }
    VtFloatArray& operator=(const VtFloatArray& other)
    {
        VtArray<float>::operator=(other);
        return *this;
    }
    ~VtFloatArray() override {}

    float oneMinusLerp(float t) const;
};

// With n the count, x = (n - 1) t, i = x truncated, f = x - i:
// 1 - (f s[i+1] + (1 - f) s[i]), s[i+1] replaced by s[i] at the last sample.
// i is kept inside the array (t outside [0, 1] reads the end samples); an
// empty array gives 1.
float VtFloatArrayOneMinusLerp(const VtArray<float>& samples, float t);

VtArray<int>& operator+=(VtArray<int>& a, int s);
VtArray<int>& operator-=(VtArray<int>& a, int s);
VtArray<int>& operator*=(VtArray<int>& a, int s);
VtArray<int>& operator/=(VtArray<int>& a, int s);
VtArray<int>& operator+=(VtArray<int>& a, const VtArray<int>& b);
VtArray<int>& operator-=(VtArray<int>& a, const VtArray<int>& b);
VtArray<int>& operator*=(VtArray<int>& a, const VtArray<int>& b);
VtArray<int>& operator/=(VtArray<int>& a, const VtArray<int>& b);
VtIntArray operator+(const VtArray<int>& a, int s);
VtIntArray operator-(const VtArray<int>& a, int s);
VtIntArray operator*(const VtArray<int>& a, int s);
VtIntArray operator/(const VtArray<int>& a, int s);
VtIntArray operator+(const VtArray<int>& a, const VtArray<int>& b);
VtIntArray operator-(const VtArray<int>& a, const VtArray<int>& b);
VtIntArray operator*(const VtArray<int>& a, const VtArray<int>& b);
VtIntArray operator/(const VtArray<int>& a, const VtArray<int>& b);
// True when every element equals s (an empty array gives true).
bool operator==(const VtArray<int>& a, int s);
// True when the counts are equal and every element matches.
bool operator==(const VtArray<int>& a, const VtArray<int>& b);

VtArray<float>& operator+=(VtArray<float>& a, float s);
VtArray<float>& operator-=(VtArray<float>& a, float s);
VtArray<float>& operator*=(VtArray<float>& a, float s);
VtArray<float>& operator/=(VtArray<float>& a, float s);
VtArray<float>& operator+=(VtArray<float>& a, const VtArray<float>& b);
VtArray<float>& operator-=(VtArray<float>& a, const VtArray<float>& b);
VtArray<float>& operator*=(VtArray<float>& a, const VtArray<float>& b);
VtArray<float>& operator/=(VtArray<float>& a, const VtArray<float>& b);
VtFloatArray operator+(const VtArray<float>& a, float s);
VtFloatArray operator-(const VtArray<float>& a, float s);
VtFloatArray operator*(const VtArray<float>& a, float s);
VtFloatArray operator/(const VtArray<float>& a, float s);
VtFloatArray operator+(const VtArray<float>& a, const VtArray<float>& b);
VtFloatArray operator-(const VtArray<float>& a, const VtArray<float>& b);
VtFloatArray operator*(const VtArray<float>& a, const VtArray<float>& b);
VtFloatArray operator/(const VtArray<float>& a, const VtArray<float>& b);
// A not-a-number element never equals.
bool operator==(const VtArray<float>& a, float s);
bool operator==(const VtArray<float>& a, const VtArray<float>& b);

#endif
