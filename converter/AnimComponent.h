// One animation component of a conversion: the identity form built while
// walking the scene (identity model, mapping, sampled motion and the node
// map) and the final form cut out of the final model, with the component's
// animation description.
//
// The record owns nothing but its node map: copies are shallow and point at
// the same models, mappings and motions, which live until the end of the
// run (ReleaseIdentityObjects in IdentityBodies.h frees the identity ones).
#ifndef FENWIX_CONVERTER_ANIMCOMPONENT_H
#define FENWIX_CONVERTER_ANIMCOMPONENT_H

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

class FbxNode;
class VaAnimData;
class VaBody;
class VaMapping;
class VaModel;
class VaMotion;

struct IdentityBodyInfo {
    FbxNode* node = nullptr;
    bool isAnimRoot = false;
};

// Identity body -> IdentityBodyInfo, visited in insertion (body creation)
// order so that variable numbering and printed names do not depend on
// where the bodies happen to lie in memory.
class IdentityNodeMap {
public:
    struct Entry {
        VaBody* body;
        IdentityBodyInfo info;
    };
    typedef std::vector<Entry>::const_iterator const_iterator;
    typedef std::vector<Entry>::iterator iterator;

    // Keeps the first entry of a body; answers whether it was added.
    bool insert(VaBody* body, const IdentityBodyInfo& info);
    IdentityBodyInfo* find(const VaBody* body);
    const IdentityBodyInfo* find(const VaBody* body) const;
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    void clear();
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    iterator begin() { return entries.begin(); }
    iterator end() { return entries.end(); }

private:
    std::vector<Entry> entries;
    std::unordered_map<const VaBody*, std::size_t> index;
};

inline bool IdentityNodeMap::insert(VaBody* body, const IdentityBodyInfo& info)
{
    if (index.count(body)) return false;
    index.emplace(body, entries.size());
    entries.push_back(Entry{body, info});
    return true;
}

inline IdentityBodyInfo* IdentityNodeMap::find(const VaBody* body)
{
    auto it = index.find(body);
    return it == index.end() ? nullptr : &entries[it->second].info;
}

inline const IdentityBodyInfo* IdentityNodeMap::find(const VaBody* body) const
{
    auto it = index.find(body);
    return it == index.end() ? nullptr : &entries[it->second].info;
}

inline void IdentityNodeMap::clear()
{
    entries.clear();
    index.clear();
}

class AnimComponent {
public:
    AnimComponent() {}

    bool isScene() const { return sceneFlag; }
    void setScene(bool flag) { sceneFlag = flag; }

    VaModel* identityModel() const { return idModel; }
    VaMapping* identityMapping() const { return idMapping; }
    VaMotion* identityMotion() const { return idMotion; }
    VaModel* finalModel() const { return finModel; }
    VaMapping* finalMapping() const { return finMapping; }
    VaMotion* finalMotion() const { return finMotion; }
    VaAnimData* animData() const { return data; }

    void setIdentityModel(VaModel* m) { idModel = m; }
    void setIdentityMapping(VaMapping* m) { idMapping = m; }
    void setIdentityMotion(VaMotion* m) { idMotion = m; }
    void setFinalModel(VaModel* m) { finModel = m; }
    void setFinalMapping(VaMapping* m) { finMapping = m; }
    void setFinalMotion(VaMotion* m) { finMotion = m; }
    void setAnimData(VaAnimData* d) { data = d; }

    IdentityNodeMap& nodeMap() { return map; }
    const IdentityNodeMap& nodeMap() const { return map; }

private:
    bool sceneFlag = false;
    VaModel* idModel = nullptr;
    VaMapping* idMapping = nullptr;
    VaMotion* idMotion = nullptr;
    VaModel* finModel = nullptr;
    VaMapping* finMapping = nullptr;
    VaMotion* finMotion = nullptr;
    VaAnimData* data = nullptr;
    IdentityNodeMap map;
};

#endif
