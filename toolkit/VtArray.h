// VtArray<T>: the toolkit's growable sequence with exact storage.
//
// The storage always holds exactly count() elements: it is taken with malloc,
// resized with realloc and released with free (or as VtArrayStorage<T> says),
// and the array constructs and destroys the elements in place. There is no spare capacity, so every change
// of the count may move the elements.
//
// Elements are moved as raw bytes when realloc moves the block. An element
// type must therefore not depend on its own address: no pointers into itself,
// no registration of its address elsewhere. With libstdc++ this rules out
// members of type std::string (small-string buffer), std::list, std::map and
// std::set; element records hold our own types (VtStr, VtArray, VtList),
// pointers and numbers only.
//
// A failed allocation is fatal: a fixed report goes to standard error and the
// process aborts.
#ifndef FENWIX_TOOLKIT_VTARRAY_H
#define FENWIX_TOOLKIT_VTARRAY_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <type_traits>

// Writes the allocation-failure report for count elements of bytes in total
// (UINT64_MAX when the product does not fit in 64 bits) and aborts.
[[noreturn]] void VtArrayAllocationFailed(int count, std::uint64_t bytes);

// Byte count of n elements of elementSize bytes; a negative n or a product
// that overflows 64 bits is reported as a failed allocation.
std::size_t VtArrayByteCount(int n, std::size_t elementSize);

// Where the storage of arrays of T comes from: the general heap, unless the
// element type declares otherwise by specialising this next to its own
// definition (so that every array of it sees the same). Each call gives the
// storage's current size in bytes; null answers stand for no memory.
template <class T>
struct VtArrayStorage {
    static void* take(std::size_t bytes) { return std::malloc(bytes); }
    static void* retake(void* storage, std::size_t, std::size_t bytes) { return std::realloc(storage, bytes); }
    static void give(void* storage, std::size_t) { std::free(storage); }
};

template <class T>
class VtArray {
public:
    // Read-only position {array, index}; enough to fill a standard vector or
    // to walk the array with a range-for.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        Iterator(const VtArray<T>* array, int index) : array(array), index(index) {}
        const T& operator*() const { return (*array)[index]; }
        const T* operator->() const { return &(*array)[index]; }
        Iterator& operator++() { ++index; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++index; return old; }
        bool operator==(const Iterator& o) const { return array == o.array && index == o.index; }
        bool operator!=(const Iterator& o) const { return !(*this == o); }

        const VtArray<T>* array;
        int index;
    };
    using iterator = Iterator;
    using const_iterator = Iterator;

    VtArray() : elements(nullptr), elementCount(0) {}
    explicit VtArray(int n) : elements(nullptr), elementCount(0) { initLength(n); }
    VtArray(int n, const T& value) : elements(nullptr), elementCount(0) { initLength(n, value); }
    VtArray(const VtArray& other) : elements(nullptr), elementCount(0)
    {
        initCount(other.elementCount);
        for (int i = 0; i < elementCount; ++i) new (elements + i) T(other.elements[i]);
    }
    // Takes over the other's storage, leaving it empty; no element work.
    VtArray(VtArray&& other) noexcept : elements(other.elements), elementCount(other.elementCount)
    {
        other.elements = nullptr;
        other.elementCount = 0;
    }
    virtual ~VtArray() { clear(); }

    VtArray& operator=(const VtArray& other);

    int count() const { return elementCount; }
    T* data() { return elements; }
    const T* data() const { return elements; }
    T& operator[](int i) { return elements[i]; }
    const T& operator[](int i) const { return elements[i]; }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, elementCount); }

    // Destroys every element and frees the storage; nothing on an empty array.
    void clear()
    {
        if (!elements) return;
        destroyRange(0, elementCount);
        VtArrayStorage<T>::give(static_cast<void*>(elements), std::size_t(elementCount) * sizeof(T));
        elements = nullptr;
        elementCount = 0;
    }

    // Storage steps: raw bytes only, nothing constructed or destroyed.
    void allocate(int n);
    void resize(int n);

    void initCount(int n);
    void setCount(int n);
    void initLength(int n);
    void initLength(int n, const T& value);
    void setLength(int n);
    void setLength(int n, const T& value);

    void constructRange(int from, int to)
    {
        // Default-initialisation: numbers, pointers and plain records keep
        // whatever bytes the storage holds.
        for (int i = from; i < to; ++i) new (elements + i) T;
    }
    void destroyRange(int from, int to)
    {
        for (int i = from; i < to; ++i) elements[i].~T();
    }
    void fillRange(int from, int to, const T& value)
    {
        for (int i = from; i < to; ++i) new (elements + i) T(value);
    }

    void append(const T& value);
    void fill(const T& value)
    {
        for (int i = 0; i < elementCount; ++i) elements[i] = value;
    }

    // Pointer element types: drops the run of null pointers at the end.
    void removeTrailingNulls();

protected:
    // Index of value when it is one of this array's own elements, else -1.
    // Used to keep such a reference valid across a realloc.
    int indexOf(const T& value) const
    {
        const T* p = &value;
        if (elements && p >= elements && p < elements + elementCount) return int(p - elements);
        return -1;
    }

    T* elements;
    int elementCount;
};

// VtArray<T> with the editing members the model code uses.
template <class T>
class VtDArray : public VtArray<T> {
public:
    VtDArray() {}
    explicit VtDArray(int n) : VtArray<T>(n) {}
    VtDArray(int n, const T& value) : VtArray<T>(n, value) {}
    VtDArray(const VtDArray& other) : VtArray<T>(other) {}
    VtDArray(VtDArray&& other) noexcept : VtArray<T>(static_cast<VtArray<T>&&>(other)) {}
    ~VtDArray() override {}

    VtDArray& operator=(const VtDArray& other)
    {
        VtArray<T>::operator=(other);
        return *this;
    }

    void add(const T& value) { this->append(value); }
    void remove(int index) { removeRange(index, 1); }
    // Shifts the elements behind the range down by assignment, then drops
    // the last n elements. Requires 0 <= index and index + n <= count.
    void removeRange(int index, int n)
    {
        int c = this->elementCount;
        bool valid = index >= 0 && n >= 0 && index <= c - n;
        assert(valid);
        if (!valid) return;
        for (int i = index; i < c - n; ++i) this->elements[i] = this->elements[i + n];
        this->setCount(c - n);
    }
};

// Holds at most one value, constructed in place.
template <class T>
class VtOptional {
public:
    VtOptional() : emptyFlag(true) {}
    VtOptional(const T& value) : emptyFlag(true) { *this = value; }
    VtOptional(const VtOptional& other) : emptyFlag(true)
    {
        if (!other.emptyFlag) *this = other.value();
    }
    ~VtOptional() { reset(); }

    VtOptional& operator=(const T& value)
    {
        if (!emptyFlag && &value == ptr()) return *this;
        reset();
        new (static_cast<void*>(storage)) T(value);
        emptyFlag = false;
        return *this;
    }
    VtOptional& operator=(const VtOptional& other)
    {
        if (this == &other) return *this;
        if (other.emptyFlag) reset();
        else *this = other.value();
        return *this;
    }

    void reset()
    {
        if (!emptyFlag) ptr()->~T();
        emptyFlag = true;
    }
    bool isEmpty() const { return emptyFlag; }
    // The held value; the holder must not be empty.
    T& value() { assert(!emptyFlag); return *ptr(); }
    const T& value() const { assert(!emptyFlag); return *ptr(); }

private:
    T* ptr() { return std::launder(reinterpret_cast<T*>(storage)); }
    const T* ptr() const { return std::launder(reinterpret_cast<const T*>(storage)); }

    alignas(T) unsigned char storage[sizeof(T)];
    bool emptyFlag;
};

// Sorts keys[left..right] (inclusive) by quicksort with the middle element as
// pivot; every swap of two keys swaps the companions at the same indices.
// order 0 sorts ascending, order 1 descending. Not stable.
template <class P>
void VtSortFloatsWithPairs(VtArray<float>& keys, VtArray<P>& pairs, int order, int left, int right)
{
    auto swapAt = [&](int i, int j) {
        float k = keys[i];
        keys[i] = keys[j];
        keys[j] = k;
        P p = pairs[i];
        pairs[i] = pairs[j];
        pairs[j] = p;
    };
    int n = keys.count();
    // Never index past either array, whatever right says.
    if (right >= n) right = n - 1;
    if (right >= pairs.count()) right = pairs.count() - 1;
    if (right < 0 || left >= n) return;
    while (left < right) {
        swapAt((left + right) / 2, left);
        int last = left;
        for (int i = left + 1; i <= right; ++i) {
            bool before = order == 0 ? keys[i] < keys[left] : (order == 1 && keys[left] < keys[i]);
            if (before) swapAt(++last, i);
        }
        swapAt(left, last);
        VtSortFloatsWithPairs(keys, pairs, order, left, last - 1);
        left = last + 1;
        if (left >= n) return;
    }
}

// ---------------------------------------------------------------------------
// VtArray<T> members

template <class T>
void VtArray<T>::allocate(int n)
{
    assert(!elements);
    std::size_t bytes = VtArrayByteCount(n, sizeof(T));
    void* p = VtArrayStorage<T>::take(bytes);
    if (!p) VtArrayAllocationFailed(n, bytes);
    elements = static_cast<T*>(p);
    elementCount = n;
}

template <class T>
void VtArray<T>::resize(int n)
{
    // realloc to zero bytes may free the block and answer null, which is no
    // failure: the array is then simply left without storage.
    const std::size_t oldBytes = std::size_t(elementCount) * sizeof(T);
    if (n == 0) {
        if (elements) VtArrayStorage<T>::give(static_cast<void*>(elements), oldBytes);
        elements = nullptr;
        elementCount = 0;
        return;
    }
    std::size_t bytes = VtArrayByteCount(n, sizeof(T));
    void* p = elements ? VtArrayStorage<T>::retake(static_cast<void*>(elements), oldBytes, bytes)
                       : VtArrayStorage<T>::take(bytes);
    if (!p) VtArrayAllocationFailed(n, bytes);
    elements = static_cast<T*>(p);
    elementCount = n;
}

template <class T>
void VtArray<T>::initCount(int n)
{
    if (n == elementCount) return;
    if (n <= 0) {
        clear();
        return;
    }
    if (n < elementCount) destroyRange(n, elementCount);
    allocate(n);
}

template <class T>
void VtArray<T>::setCount(int n)
{
    if (n == elementCount) return;
    // A negative count would destroy elements before the storage.
    if (n < 0) VtArrayAllocationFailed(n, UINT64_MAX);
    if (n == 0) {
        clear();
        return;
    }
    if (n < elementCount) destroyRange(n, elementCount);
    resize(n);
}

template <class T>
void VtArray<T>::initLength(int n)
{
    int old = elementCount;
    initCount(n);
    if (old < n) constructRange(old, n);
}

template <class T>
void VtArray<T>::initLength(int n, const T& value)
{
    int old = elementCount;
    initCount(n);
    if (old < elementCount) fillRange(old, elementCount, value);
}

template <class T>
void VtArray<T>::setLength(int n)
{
    int old = elementCount;
    setCount(n);
    if (old < n) constructRange(old, n);
}

template <class T>
void VtArray<T>::setLength(int n, const T& value)
{
    if (n == elementCount) return;
    int old = elementCount;
    int own = indexOf(value);
    if (own >= n) {
        // The fill value is an element about to be destroyed.
        T copy(value);
        setCount(n);
        if (old < elementCount) fillRange(old, elementCount, copy);
        return;
    }
    setCount(n);
    if (old < elementCount) fillRange(old, elementCount, own >= 0 ? elements[own] : value);
}

template <class T>
void VtArray<T>::append(const T& value)
{
    int old = elementCount;
    int own = indexOf(value);
    resize(old + 1);
    // An element of this array moved with the block: read it at its new place.
    new (elements + old) T(own >= 0 ? elements[own] : value);
}

template <class T>
VtArray<T>& VtArray<T>::operator=(const VtArray& other)
{
    if (this == &other) return *this;
    int c = elementCount;
    int m = other.elementCount;
    if (m == c) {
        for (int i = 0; i < m; ++i) elements[i] = other.elements[i];
    } else if (m < c) {
        setCount(m);
        for (int i = 0; i < m; ++i) elements[i] = other.elements[i];
    } else {
        if (c != 0) setCount(0);
        setCount(m);
        for (int i = 0; i < m; ++i) new (elements + i) T(other.elements[i]);
    }
    return *this;
}

template <class T>
void VtArray<T>::removeTrailingNulls()
{
    static_assert(std::is_pointer<T>::value, "removeTrailingNulls needs a pointer element type");
    if (elementCount == 0 || elements[elementCount - 1] != nullptr) return;
    int k = elementCount - 1;
    while (k > 0 && elements[k - 1] == nullptr) --k;
    setCount(k);
}

#endif
