// Properties of FBX objects: data types, flags, the property handle and its
// typed form.
//
// Every object holds an ordered list of properties. A property has a name, a
// data type, flags and one value (a number, a tuple of up to four doubles, a
// time or a string). Every standard property of a class exists from the
// object's creation with the class default; the importer then applies the
// file's PropertyTemplate defaults and the object's own values, and adds the
// file's extra properties (user-defined ones included). A property the file
// omits therefore still exists, with its default.
//
// FbxProperty is a small handle (the owning object and the property record);
// handles stay valid as long as the object lives. An invalid handle (a name
// that was not found) reads as zero/empty and ignores writes.
#ifndef FENWIX_FBX_FBXPROPERTY_H
#define FENWIX_FBX_FBXPROPERTY_H

#include "fbx/FbxMath.h"
#include "fbx/FbxString.h"
#include "fbx/FbxTime.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

typedef int FbxInt;
typedef float FbxFloat;
typedef char FbxChar;
typedef unsigned char FbxUChar;

class FbxObject;
class FbxAnimLayer;
class FbxAnimCurve;
class FbxAnimCurveNode;

// Storage kinds of property values.
enum EFbxType {
    eFbxUndefined = 0,
    eFbxChar, eFbxUChar, eFbxShort, eFbxUShort, eFbxUInt, eFbxLongLong, eFbxULongLong,
    eFbxHalfFloat, eFbxBool, eFbxInt, eFbxFloat, eFbxDouble, eFbxDouble2, eFbxDouble3,
    eFbxDouble4, eFbxDouble4x4, eFbxEnum, eFbxEnumM, eFbxString, eFbxTime, eFbxReference,
    eFbxBlob, eFbxDistance, eFbxDateTime, eFbxTypeCount
};

// A property data type: a storage kind and the type name a file writes in
// its "P" records ("Vector3D", "ColorRGB", "Lcl Translation"...). Two data
// types are equal when their names are equal (case-insensitive), so a colour
// is not a plain double triple although both hold three doubles.
class FbxDataType
{
public:
    FbxDataType() : mType(eFbxUndefined), mName(""), mLabel("") {}
    FbxDataType(EFbxType type, const char* name, const char* label = "")
        : mType(type), mName(name), mLabel(label) {}

    EFbxType GetType() const { return mType; }
    const char* GetName() const { return mName; }
    // The second type word of a 7.x "P" record ("Vector", "Color", "Number"...).
    const char* GetLabel() const { return mLabel; }
    bool Valid() const { return mType != eFbxUndefined; }
    bool Is(const FbxDataType& other) const { return *this == other; }
    bool operator==(const FbxDataType& other) const;
    bool operator!=(const FbxDataType& other) const { return !(*this == other); }

    // The data type of a type name as files write it ("bool", "Bool",
    // "int", "Integer", "Number", "Vector", "Color", "KString", "KTime"...),
    // case-insensitive; FbxUndefinedDT when unknown.
    static const FbxDataType& FromTypeName(const char* name);

private:
    EFbxType mType;
    const char* mName;
    const char* mLabel;
};

extern const FbxDataType FbxUndefinedDT;
extern const FbxDataType FbxBoolDT;
extern const FbxDataType FbxCharDT;
extern const FbxDataType FbxUCharDT;
extern const FbxDataType FbxShortDT;
extern const FbxDataType FbxIntDT;
extern const FbxDataType FbxLongLongDT;
extern const FbxDataType FbxULongLongDT;
extern const FbxDataType FbxFloatDT;
extern const FbxDataType FbxDoubleDT;
extern const FbxDataType FbxDouble2DT;
extern const FbxDataType FbxDouble3DT;
extern const FbxDataType FbxDouble4DT;
extern const FbxDataType FbxDouble4x4DT;
extern const FbxDataType FbxEnumDT;
extern const FbxDataType FbxStringDT;
extern const FbxDataType FbxStringListDT;  // a list of strings ("list" kind)
extern const FbxDataType FbxUrlDT;
extern const FbxDataType FbxTimeDT;
extern const FbxDataType FbxDateTimeDT;
extern const FbxDataType FbxReferenceDT;   // "object": a connection target
extern const FbxDataType FbxCompoundDT;    // a group of properties
extern const FbxDataType FbxBlobDT;
extern const FbxDataType FbxDistanceDT;
extern const FbxDataType FbxColor3DT;      // "ColorRGB"
extern const FbxDataType FbxColor4DT;      // "ColorAndAlpha"
extern const FbxDataType FbxLocalTranslationDT;
extern const FbxDataType FbxLocalRotationDT;
extern const FbxDataType FbxLocalScalingDT;
extern const FbxDataType FbxVisibilityDT;
extern const FbxDataType FbxVisibilityInheritanceDT;
extern const FbxDataType FbxFieldOfViewDT;
extern const FbxDataType FbxFieldOfViewXDT;
extern const FbxDataType FbxFieldOfViewYDT;
extern const FbxDataType FbxRollDT;

class FbxPropertyFlags
{
public:
    enum EFlags {
        eNone = 0,
        eStatic = 1 << 0,
        eAnimatable = 1 << 1,      // "A"
        eAnimated = 1 << 2,        // "+"
        eImported = 1 << 3,        // the value came from a file
        eUserDefined = 1 << 4,     // "U"
        eHidden = 1 << 5,          // "H"
        eNotSavable = 1 << 6,
        eLocked = 1 << 7,          // "L"
        eMuted = 1 << 8            // "M"
    };
    // Flags of a file's flag text ("A+U", "AU", "L"...); unknown letters are ignored.
    static int FromText(const char* text);
    // The flag text a writer puts into a "P" record.
    static std::string ToText(int flags);
};

// The text of a property record: most properties hold none, so it costs
// one pointer until it is set.
class FbxPropertyText
{
public:
    FbxPropertyText() = default;
    FbxPropertyText(const FbxPropertyText& o) : mText(o.mText ? new std::string(*o.mText) : nullptr) {}
    FbxPropertyText(FbxPropertyText&&) noexcept = default;
    FbxPropertyText& operator=(const FbxPropertyText& o)
    {
        if (this != &o) mText.reset(o.mText ? new std::string(*o.mText) : nullptr);
        return *this;
    }
    FbxPropertyText& operator=(FbxPropertyText&&) noexcept = default;
    FbxPropertyText& operator=(const std::string& text)
    {
        if (text.empty()) mText.reset();
        else if (mText) *mText = text;
        else mText.reset(new std::string(text));
        return *this;
    }
    FbxPropertyText& operator=(const char* text) { return *this = std::string(text ? text : ""); }

    const std::string& str() const { return mText ? *mText : empty_(); }
    operator const std::string&() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    bool empty() const { return !mText || mText->empty(); }
    size_t size() const { return mText ? mText->size() : 0; }
    bool operator==(const FbxPropertyText& o) const { return str() == o.str(); }
    bool operator!=(const FbxPropertyText& o) const { return !(*this == o); }

private:
    static const std::string& empty_()
    {
        static const std::string none;
        return none;
    }
    std::unique_ptr<std::string> mText;
};

// The objects connected to a property ("OP" connections), in connection
// order: most properties have none, so the list costs one pointer until
// something is connected.
class FbxPropertySources
{
public:
    FbxPropertySources() = default;
    FbxPropertySources(const FbxPropertySources& o)
        : mList(o.mList ? new std::vector<FbxObject*>(*o.mList) : nullptr) {}
    FbxPropertySources(FbxPropertySources&&) noexcept = default;
    FbxPropertySources& operator=(const FbxPropertySources& o)
    {
        if (this != &o) mList.reset(o.mList ? new std::vector<FbxObject*>(*o.mList) : nullptr);
        return *this;
    }
    FbxPropertySources& operator=(FbxPropertySources&&) noexcept = default;

    bool empty() const { return !mList || mList->empty(); }
    size_t size() const { return mList ? mList->size() : 0; }
    FbxObject* operator[](size_t i) const { return (*mList)[i]; }
    FbxObject* const* begin() const { return mList ? mList->data() : nullptr; }
    FbxObject* const* end() const { return mList ? mList->data() + mList->size() : nullptr; }
    std::vector<FbxObject*> copy() const { return mList ? *mList : std::vector<FbxObject*>(); }
    void push_back(FbxObject* object)
    {
        if (!mList) mList.reset(new std::vector<FbxObject*>);
        mList->push_back(object);
    }
    void clear() { mList.reset(); }
    // Removes the first entry of the object; false when there is none.
    bool erase(const FbxObject* object)
    {
        if (!mList) return false;
        for (size_t i = 0; i < mList->size(); ++i)
            if ((*mList)[i] == object) {
                mList->erase(mList->begin() + long(i));
                return true;
            }
        return false;
    }

private:
    std::unique_ptr<std::vector<FbxObject*>> mList;
};

// The record of one property, owned by its object. Only the FBX layer
// touches it directly; everyone else goes through FbxProperty.
// Scenes hold hundreds of thousands of these, so the words that repeat
// (names, type names, labels) are not copied into each record: they point
// at one copy kept by the object's manager (or at the data type's own text)
// and live as long as the manager.
struct FbxPropertyData {
    const char* mName = "";
    unsigned mNameHash = 0;  // of mName, to find properties quickly
    int mFlags = 0;
    const FbxDataType* mType = &FbxUndefinedDT;
    const char* mTypeName = "";  // the type words as written, when they differ from mType's
    const char* mLabel = "";
    double mValue[4] = {0, 0, 0, 0};  // numbers and tuples
    FbxLongLong mLong = 0;            // times and 64-bit integers
    FbxPropertyText mString;          // strings and blobs
    FbxPropertySources mSrcObjects;   // objects connected to this property ("OP")
    unsigned mIndex = 0;              // the record's place in its object's list
    bool mFromFile = false;           // the object's own record stated the value
    // Standard properties (those every object of a class has) start out
    // shared: one table per class and manager holds their records, and an
    // object gets its own copy of one only when it is written or connected.
    enum EStandard : unsigned char { eOwn = 0, eShared = 1, eCopied = 2 };
    unsigned char mStandard = eOwn;   // eShared/eCopied: mIndex is the place in the class table
};

class FbxProperty
{
public:
    FbxProperty() {}
    FbxProperty(FbxObject* owner, FbxPropertyData* data) : mOwner(owner), mData(data) {}

    // A new property on an object (FbxPropertyFlags::eUserDefined is set by
    // the caller when wanted); an existing property of that name is returned
    // as it is.
    static FbxProperty Create(FbxObject* object, const FbxDataType& type, const char* name,
                              const char* label = "");

    bool IsValid() const { return mData != nullptr; }
    const char* GetName() const { return mData ? mData->mName : ""; }
    FbxString GetNameAsString() const { return FbxString(GetName()); }
    const char* GetLabel() const { return mData ? read()->mLabel : ""; }
    FbxDataType GetPropertyDataType() const { return mData ? *mData->mType : FbxUndefinedDT; }
    FbxObject* GetFbxObject() const { return mOwner; }

    bool GetFlag(FbxPropertyFlags::EFlags flag) const { return mData && (read()->mFlags & flag) != 0; }
    int GetFlags() const { return mData ? read()->mFlags : 0; }
    void ModifyFlag(FbxPropertyFlags::EFlags flag, bool value);

    // Values. Numbers convert between the numeric kinds; a tuple read as a
    // number gives its first component; an invalid property gives zero.
    template <class T> T Get() const;
    template <class T> bool Set(const T& value);
    // Enum-typed reads of enum and integer properties.
    int GetEnumValue() const { return Get<int>(); }

    // Animation. The curve node of this property on the layer (created with
    // create = true when missing), and the curve of one of its channels
    // ("X", "Y", "Z" for triples; null channel = the first channel). With a
    // null layer there is nothing to find or create and the result is null.
    // A created curve has no keys and evaluates to this property's value.
    FbxAnimCurveNode* GetCurveNode(FbxAnimLayer* layer, bool create = false);
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, bool create = false);
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, const char* channel, bool create = false);
    bool IsAnimated(FbxAnimLayer* layer = nullptr) const;

    // Objects connected to this property ("OP" connections: textures on a
    // material channel, curve nodes on an animated property...).
    int GetSrcObjectCount() const { return mData ? int(read()->mSrcObjects.size()) : 0; }
    FbxObject* GetSrcObject(int index = 0) const;
    template <class T> int GetSrcObjectCount() const;
    template <class T> T* GetSrcObject(int index = 0) const;
    bool ConnectSrcObject(FbxObject* object);
    bool DisconnectSrcObject(FbxObject* object);

    // Two handles of one property are equal, whether taken before or after
    // the object got its own copy of it.
    bool operator==(const FbxProperty& p) const;
    bool operator!=(const FbxProperty& p) const { return !(*this == p); }

    // The record itself, for the FBX layer's own use: the object's own copy
    // (made now for a shared standard property), so it may be written.
    FbxPropertyData* GetData() const;
    // The record as it reads now, without making a copy; not to be written.
    const FbxPropertyData* read() const { return mData && mData->mStandard == FbxPropertyData::eShared ? shared() : mData; }

protected:
    FbxObject* mOwner = nullptr;
    FbxPropertyData* mData = nullptr;

private:
    const FbxPropertyData* shared() const;
    double number() const;
    void setNumber(double v);
};

// A property handle whose value type is known (class members such as
// FbxNode::LclTranslation or FbxSurfaceLambert::Diffuse).
template <class T>
class FbxPropertyT : public FbxProperty
{
public:
    FbxPropertyT() {}
    FbxPropertyT(const FbxProperty& p) : FbxProperty(p) {}
    T Get() const { return FbxProperty::Get<T>(); }
    bool Set(const T& value) { return FbxProperty::Set<T>(value); }
    FbxPropertyT& operator=(const T& value) { Set(value); return *this; }
    operator T() const { return Get(); }
};

// ---------------------------------------------------------------------------
// Value conversions.

template <> FbxDouble2 FbxProperty::Get<FbxDouble2>() const;
template <> FbxDouble3 FbxProperty::Get<FbxDouble3>() const;
template <> FbxDouble4 FbxProperty::Get<FbxDouble4>() const;
template <> FbxVector4 FbxProperty::Get<FbxVector4>() const;
template <> FbxString FbxProperty::Get<FbxString>() const;
template <> std::string FbxProperty::Get<std::string>() const;
template <> FbxTime FbxProperty::Get<FbxTime>() const;
template <> FbxLongLong FbxProperty::Get<FbxLongLong>() const;
template <> unsigned long long FbxProperty::Get<unsigned long long>() const;
template <> bool FbxProperty::Set<FbxDouble2>(const FbxDouble2& v);
template <> bool FbxProperty::Set<FbxDouble3>(const FbxDouble3& v);
template <> bool FbxProperty::Set<FbxDouble4>(const FbxDouble4& v);
template <> bool FbxProperty::Set<FbxVector4>(const FbxVector4& v);
template <> bool FbxProperty::Set<FbxString>(const FbxString& v);
template <> bool FbxProperty::Set<std::string>(const std::string& v);
template <> bool FbxProperty::Set<FbxTime>(const FbxTime& v);
template <> bool FbxProperty::Set<FbxLongLong>(const FbxLongLong& v);

// Plain numbers, bools and enums.
template <class T> T FbxProperty::Get() const
{
    static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value,
                  "FbxProperty::Get: unsupported value type");
    double v = number();
    if (std::is_same<T, bool>::value) return T(v != 0.0);
    if (std::is_floating_point<T>::value) return T(v);
    // Integers and enums: NaN and out-of-range values give 0 rather than
    // undefined behaviour.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return T(0);
    return T(static_cast<long long>(v));
}

template <class T> bool FbxProperty::Set(const T& value)
{
    static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value,
                  "FbxProperty::Set: unsupported value type");
    if (!mData) return false;
    setNumber(double(value));
    return true;
}

template <> inline bool FbxProperty::Set<const char*>(const char* const& v)
{
    return Set<std::string>(std::string(v ? v : ""));
}

#endif
