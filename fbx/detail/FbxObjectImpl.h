// Definitions shared by the sources of the scene classes. Internal to fbx/
// (not part of the public interface).
#ifndef FENWIX_FBX_DETAIL_FBXOBJECTIMPL_H
#define FENWIX_FBX_DETAIL_FBXOBJECTIMPL_H

#include "fbx/FbxObject.h"

class FbxManager;
class FbxScene;

// The creation functions of FBXSDK_OBJECT_DECLARE.
#define FBXSDK_OBJECT_IMPLEMENT(Class)                                           \
    Class* Class::Create(FbxManager* manager, const char* name)                  \
    {                                                                            \
        if (!manager) return nullptr;                                            \
        Class* object = new Class(manager, name);                                \
        fbximpl::RegisterObject(manager, object);                                \
        return object;                                                           \
    }                                                                            \
    Class* Class::Create(FbxScene* scene, const char* name)                      \
    {                                                                            \
        if (!scene) return nullptr;                                              \
        Class* object = Create(fbximpl::ManagerOf(scene), name);                 \
        if (object) fbximpl::AddMember(scene, object);                           \
        return object;                                                           \
    }

namespace fbximpl {

// What the creation functions need of the manager and the scene, kept out
// of line so that this header needs neither class.
void RegisterObject(FbxManager* manager, FbxObject* object);
FbxManager* ManagerOf(FbxScene* scene);
void AddMember(FbxScene* scene, FbxObject* object);

// A double as a 64-bit integer, saturated at the range's ends; NaN gives 0.
FbxLongLong SaturatedLong(double x);

// Adds a standard property with its default value to an object (the name
// must be a string literal).
FbxPropertyData* AddProp(FbxObject* object, const char* name, const FbxDataType& type,
                         double x = 0.0, double y = 0.0, double z = 0.0, int flags = 0);
FbxPropertyData* AddStringProp(FbxObject* object, const char* name, const FbxDataType& type,
                               const char* value, int flags = 0);
FbxProperty Prop(FbxObject* object, FbxPropertyData* data);

// True while the manager deletes everything (objects then skip the
// unlinking of their connections).
bool ManagerIsDestroying(const FbxManager* manager);

// The manager's one copy of a text (names, type names and labels of
// properties, type names of objects): it lives as long as the manager. A
// null manager uses a copy that lives as long as the process; null text
// gives "".
const char* Intern(FbxManager* manager, const char* text);
const char* Intern(FbxManager* manager, const char* text, size_t length);
const char* Intern(const FbxObject* owner, const char* text);

// The hash of a property name that the property lists index by.
inline unsigned NameHash(const char* s)
{
    unsigned h = 2166136261u;
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return h;
}

// Intern for a string literal (text that never changes at that address),
// with its NameHash: found by the address after the first time.
const char* LiteralText(FbxManager* manager, const char* literal, unsigned& hash);

// ASCII case-insensitive equality.
bool EqualNoCase(const char* a, const char* b);

} // namespace fbximpl

#endif
