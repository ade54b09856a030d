// Element indexers: answer where a polygon or textured polygon stands in the
// model's list while elements are removed from it (swap-with-last).
#ifndef FENWIX_MODEL_VAELEMENTINDEXER_H
#define FENWIX_MODEL_VAELEMENTINDEXER_H

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

template <class T>
class VaElementIndexer {
public:
    virtual ~VaElementIndexer() {}
    // Position in the model's list, -1 when absent.
    virtual int indexOf(const T* element) = 0;
    // The element is leaving the list.
    virtual void remove(const T* element) = 0;
    // The element now stands at position.
    virtual void setIndex(const T* element, int position) = 0;
};

// Linear pointer search over the model's list; keeps no state.
template <class T>
class VaElementSearchIndexer : public VaElementIndexer<T> {
public:
    explicit VaElementSearchIndexer(const std::vector<T*>& list) : list(&list) {}
    int indexOf(const T* element) override
    {
        for (size_t i = 0; i < list->size(); ++i)
            if ((*list)[i] == element) return int(i);
        return -1;
    }
    void remove(const T*) override {}
    void setIndex(const T*, int) override {}

private:
    const std::vector<T*>* list;
};

// Positions kept in a map; relies on the remove and setIndex notices.
template <class T>
class VaElementMapIndexer : public VaElementIndexer<T> {
public:
    VaElementMapIndexer() {}
    // Indexes every element of the list by its position (first one wins).
    explicit VaElementMapIndexer(const std::vector<T*>& list)
    {
        for (size_t i = 0; i < list.size(); ++i) positions.insert(std::make_pair(static_cast<const T*>(list[i]), int(i)));
    }
    int indexOf(const T* element) override
    {
        auto it = positions.find(element);
        return it == positions.end() ? -1 : it->second;
    }
    void remove(const T* element) override { positions.erase(element); }
    void setIndex(const T* element, int position) override { positions[element] = position; }

private:
    std::map<const T*, int> positions;
};

#endif
