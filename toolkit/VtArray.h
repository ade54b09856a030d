// VtArray<T>: the toolkit's growable sequence with exact storage.
//
// The storage always holds exactly count() elements: it is taken with malloc,
// resized with realloc and released with free, and the array constructs and
// destroys the elements in place. There is no spare capacity, so every change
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

    VtArray() : m_data(nullptr), m_count(0) {}
    explicit VtArray(int n) : m_data(nullptr), m_count(0) { initLength(n); }
    VtArray(int n, const T& value) : m_data(nullptr), m_count(0) { initLength(n, value); }
    VtArray(const VtArray& other) : m_data(nullptr), m_count(0)
    {
        initCount(other.m_count);
        for (int i = 0; i < m_count; ++i) new (m_data + i) T(other.m_data[i]);
    }
    // Takes over the other's storage, leaving it empty; no element work.
    VtArray(VtArray&& other) noexcept : m_data(other.m_data), m_count(other.m_count)
    {
        other.m_data = nullptr;
        other.m_count = 0;
    }
    virtual ~VtArray() { clear(); }

    VtArray& operator=(const VtArray& other);

    int count() const { return m_count; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](int i) { return m_data[i]; }
    const T& operator[](int i) const { return m_data[i]; }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, m_count); }

    // Destroys every element and frees the storage; nothing on an empty array.
    void clear()
    {
        if (!m_data) return;
        destroyRange(0, m_count);
        std::free(static_cast<void*>(m_data));
        m_data = nullptr;
        m_count = 0;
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
        for (int i = from; i < to; ++i) new (m_data + i) T;
    }
    void destroyRange(int from, int to)
    {
        for (int i = from; i < to; ++i) m_data[i].~T();
    }
    void fillRange(int from, int to, const T& value)
    {
        for (int i = from; i < to; ++i) new (m_data + i) T(value);
    }

    void append(const T& value);
    void fill(const T& value)
    {
        for (int i = 0; i < m_count; ++i) m_data[i] = value;
    }

    // Pointer element types: drops the run of null pointers at the end.
    void removeTrailingNulls();

protected:
    // Index of value when it is one of this array's own elements, else -1.
    // Used to keep such a reference valid across a realloc.
    int indexOf(const T& value) const
    {
        const T* p = &value;
        if (m_data && p >= m_data && p < m_data + m_count) return int(p - m_data);
        return -1;
    }

    T* m_data;
    int m_count;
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
        int c = this->m_count;
        bool valid = index >= 0 && n >= 0 && index <= c - n;
        assert(valid);
        if (!valid) return;
        for (int i = index; i < c - n; ++i) this->m_data[i] = this->m_data[i + n];
        this->setCount(c - n);
    }
};

// Holds at most one value, constructed in place.
template <class T>
class VtOptional {
public:
    VtOptional() : m_empty(true) {}
    VtOptional(const T& value) : m_empty(true) { *this = value; }
    VtOptional(const VtOptional& other) : m_empty(true)
    {
        if (!other.m_empty) *this = other.value();
    }
    ~VtOptional() { reset(); }

    VtOptional& operator=(const T& value)
    {
        if (!m_empty && &value == ptr()) return *this;
        reset();
        new (static_cast<void*>(m_storage)) T(value);
        m_empty = false;
        return *this;
    }
    VtOptional& operator=(const VtOptional& other)
    {
        if (this == &other) return *this;
        if (other.m_empty) reset();
        else *this = other.value();
        return *this;
    }

    void reset()
    {
        if (!m_empty) ptr()->~T();
        m_empty = true;
    }
    bool isEmpty() const { return m_empty; }
    // The held value; the holder must not be empty.
    T& value() { assert(!m_empty); return *ptr(); }
    const T& value() const { assert(!m_empty); return *ptr(); }

private:
    T* ptr() { return std::launder(reinterpret_cast<T*>(m_storage)); }
    const T* ptr() const { return std::launder(reinterpret_cast<const T*>(m_storage)); }

    alignas(T) unsigned char m_storage[sizeof(T)];
    bool m_empty;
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
    assert(!m_data);
    std::size_t bytes = VtArrayByteCount(n, sizeof(T));
    void* p = std::malloc(bytes);
    if (!p) VtArrayAllocationFailed(n, bytes);
    m_data = static_cast<T*>(p);
    m_count = n;
}

template <class T>
void VtArray<T>::resize(int n)
{
    // realloc to zero bytes may free the block and answer null, which is no
    // failure: the array is then simply left without storage.
    if (n == 0) {
        std::free(static_cast<void*>(m_data));
        m_data = nullptr;
        m_count = 0;
        return;
    }
    std::size_t bytes = VtArrayByteCount(n, sizeof(T));
    void* p = std::realloc(static_cast<void*>(m_data), bytes);
    if (!p) VtArrayAllocationFailed(n, bytes);
    m_data = static_cast<T*>(p);
    m_count = n;
}

template <class T>
void VtArray<T>::initCount(int n)
{
    if (n == m_count) return;
    if (n <= 0) {
        clear();
        return;
    }
    if (n < m_count) destroyRange(n, m_count);
    allocate(n);
}

template <class T>
void VtArray<T>::setCount(int n)
{
    if (n == m_count) return;
    // A negative count would destroy elements before the storage.
    if (n < 0) VtArrayAllocationFailed(n, UINT64_MAX);
    if (n == 0) {
        clear();
        return;
    }
    if (n < m_count) destroyRange(n, m_count);
    resize(n);
}

template <class T>
void VtArray<T>::initLength(int n)
{
    int old = m_count;
    initCount(n);
    if (old < n) constructRange(old, n);
}

template <class T>
void VtArray<T>::initLength(int n, const T& value)
{
    int old = m_count;
    initCount(n);
    if (old < m_count) fillRange(old, m_count, value);
}

template <class T>
void VtArray<T>::setLength(int n)
{
    int old = m_count;
    setCount(n);
    if (old < n) constructRange(old, n);
}

template <class T>
void VtArray<T>::setLength(int n, const T& value)
{
    if (n == m_count) return;
    int old = m_count;
    int own = indexOf(value);
    if (own >= n) {
        // The fill value is an element about to be destroyed.
        T copy(value);
        setCount(n);
        if (old < m_count) fillRange(old, m_count, copy);
        return;
    }
    setCount(n);
    if (old < m_count) fillRange(old, m_count, own >= 0 ? m_data[own] : value);
}

template <class T>
void VtArray<T>::append(const T& value)
{
    int old = m_count;
    int own = indexOf(value);
    resize(old + 1);
    // An element of this array moved with the block: read it at its new place.
    new (m_data + old) T(own >= 0 ? m_data[own] : value);
}

template <class T>
VtArray<T>& VtArray<T>::operator=(const VtArray& other)
{
    if (this == &other) return *this;
    int c = m_count;
    int m = other.m_count;
    if (m == c) {
        for (int i = 0; i < m; ++i) m_data[i] = other.m_data[i];
    } else if (m < c) {
        setCount(m);
        for (int i = 0; i < m; ++i) m_data[i] = other.m_data[i];
    } else {
        if (c != 0) setCount(0);
        setCount(m);
        for (int i = 0; i < m; ++i) new (m_data + i) T(other.m_data[i]);
    }
    return *this;
}

template <class T>
void VtArray<T>::removeTrailingNulls()
{
    static_assert(std::is_pointer<T>::value, "removeTrailingNulls needs a pointer element type");
    if (m_count == 0 || m_data[m_count - 1] != nullptr) return;
    int k = m_count - 1;
    while (k > 0 && m_data[k - 1] == nullptr) --k;
    setCount(k);
}

#endif
