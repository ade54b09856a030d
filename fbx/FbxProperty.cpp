/*
 * Defines the stock data types, the parsing of type words and flag letters, and the value access
 * behind property handles. A handle pairs a record with its owner object, and a record keeps its
 * value in separate slots: doubles in mValue, a 64-bit integer in mLong and text in mString. Reads
 * go through read(), while writes go through GetData(), which first gives the owner its own copy
 * if the record is one shared by a whole class. Handles taken before that copy existed still find
 * it, because shared() looks the record up again by its place in the class table.
 */
#include "fbx/FbxProperty.h"

#include "fbx/FbxObject.h"
#include "fbx/detail/FbxObjectImpl.h"

#include <cmath>
#include <cstring>

// Type names as files write them; the label is the second type word of 7.x.
const FbxDataType FbxUndefinedDT(eFbxUndefined, "");
const FbxDataType FbxBoolDT(eFbxBool, "bool");
const FbxDataType FbxCharDT(eFbxChar, "char");
const FbxDataType FbxUCharDT(eFbxUChar, "UByte");
const FbxDataType FbxShortDT(eFbxShort, "short");
const FbxDataType FbxIntDT(eFbxInt, "int", "Integer");
const FbxDataType FbxLongLongDT(eFbxLongLong, "LongLong");
const FbxDataType FbxULongLongDT(eFbxULongLong, "ULongLong");
const FbxDataType FbxFloatDT(eFbxFloat, "float");
const FbxDataType FbxDoubleDT(eFbxDouble, "double", "Number");
const FbxDataType FbxDouble2DT(eFbxDouble2, "Vector2D");
const FbxDataType FbxDouble3DT(eFbxDouble3, "Vector3D", "Vector");
const FbxDataType FbxDouble4DT(eFbxDouble4, "Vector4D");
const FbxDataType FbxDouble4x4DT(eFbxDouble4x4, "matrix4x4");
const FbxDataType FbxEnumDT(eFbxEnum, "enum");
const FbxDataType FbxStringDT(eFbxString, "KString");
const FbxDataType FbxStringListDT(eFbxString, "stringlist");
// Shares its storage type and its name with FbxStringDT, so only the label tells the two apart.
// FromTypeName sees just one word and gives FbxStringDT for "KString".
const FbxDataType FbxUrlDT(eFbxString, "KString", "Url");
const FbxDataType FbxTimeDT(eFbxTime, "KTime", "Time");
const FbxDataType FbxDateTimeDT(eFbxDateTime, "DateTime");
const FbxDataType FbxReferenceDT(eFbxReference, "object");
// The storage type is eFbxUndefined, as for FbxUndefinedDT; the name is what keeps the two
// unequal.
const FbxDataType FbxCompoundDT(eFbxUndefined, "Compound");
const FbxDataType FbxBlobDT(eFbxBlob, "Blob");
const FbxDataType FbxDistanceDT(eFbxDistance, "Distance");
// Stored as three doubles like FbxDouble3DT, but a distinct type, since comparison includes the
// name.
const FbxDataType FbxColor3DT(eFbxDouble3, "ColorRGB", "Color");
const FbxDataType FbxColor4DT(eFbxDouble4, "ColorAndAlpha");
const FbxDataType FbxLocalTranslationDT(eFbxDouble3, "Lcl Translation");
const FbxDataType FbxLocalRotationDT(eFbxDouble3, "Lcl Rotation");
const FbxDataType FbxLocalScalingDT(eFbxDouble3, "Lcl Scaling");
const FbxDataType FbxVisibilityDT(eFbxDouble, "Visibility");
const FbxDataType FbxVisibilityInheritanceDT(eFbxBool, "Visibility Inheritance");
const FbxDataType FbxFieldOfViewDT(eFbxDouble, "FieldOfView");
const FbxDataType FbxFieldOfViewXDT(eFbxDouble, "FieldOfViewX");
const FbxDataType FbxFieldOfViewYDT(eFbxDouble, "FieldOfViewY");
const FbxDataType FbxRollDT(eFbxDouble, "Roll");

bool FbxDataType::operator==(const FbxDataType& other) const
{
    // Handles usually refer to the constants above, so the address test often spares the text
    // comparisons.
    if (this == &other) return true;
    return mType == other.mType && fbximpl::EqualNoCase(mName, other.mName) &&
           fbximpl::EqualNoCase(mLabel, other.mLabel);
}

// Maps a type word, in any letter case, to one of the constants above and returns a reference to
// that constant, not a copy. An unknown, empty or null word gives FbxUndefinedDT.
const FbxDataType& FbxDataType::FromTypeName(const char* name)
{
    struct Entry { const char* name; size_t length; const FbxDataType* type; };
// sizeof counts the terminating zero, hence the minus one: "KTime" occupies 6 bytes and gets
// length 5. This works only for string literals, not for pointers.
#define FBX_TYPE_WORD(word, type) {word, sizeof(word) - 1, type}
    static const Entry table[] = {
        FBX_TYPE_WORD("bool", &FbxBoolDT), FBX_TYPE_WORD("Bool", &FbxBoolDT), FBX_TYPE_WORD("char", &FbxCharDT),
        FBX_TYPE_WORD("UByte", &FbxUCharDT), FBX_TYPE_WORD("short", &FbxShortDT), FBX_TYPE_WORD("int", &FbxIntDT),
        FBX_TYPE_WORD("Integer", &FbxIntDT), FBX_TYPE_WORD("LongLong", &FbxLongLongDT), FBX_TYPE_WORD("ULongLong", &FbxULongLongDT),
        FBX_TYPE_WORD("float", &FbxFloatDT), FBX_TYPE_WORD("Float", &FbxFloatDT), FBX_TYPE_WORD("double", &FbxDoubleDT),
        FBX_TYPE_WORD("Number", &FbxDoubleDT), FBX_TYPE_WORD("Real", &FbxDoubleDT), FBX_TYPE_WORD("Vector2D", &FbxDouble2DT),
        FBX_TYPE_WORD("Vector3D", &FbxDouble3DT), FBX_TYPE_WORD("Vector", &FbxDouble3DT), FBX_TYPE_WORD("Vector4D", &FbxDouble4DT),
        FBX_TYPE_WORD("matrix4x4", &FbxDouble4x4DT), FBX_TYPE_WORD("enum", &FbxEnumDT), FBX_TYPE_WORD("KString", &FbxStringDT),
        FBX_TYPE_WORD("String", &FbxStringDT), FBX_TYPE_WORD("stringlist", &FbxStringListDT), FBX_TYPE_WORD("KTime", &FbxTimeDT),
        FBX_TYPE_WORD("Time", &FbxTimeDT), FBX_TYPE_WORD("DateTime", &FbxDateTimeDT), FBX_TYPE_WORD("object", &FbxReferenceDT),
        FBX_TYPE_WORD("Reference", &FbxReferenceDT), FBX_TYPE_WORD("Compound", &FbxCompoundDT), FBX_TYPE_WORD("Blob", &FbxBlobDT),
        FBX_TYPE_WORD("Distance", &FbxDistanceDT), FBX_TYPE_WORD("ColorRGB", &FbxColor3DT), FBX_TYPE_WORD("Color", &FbxColor3DT),
        FBX_TYPE_WORD("ColorAndAlpha", &FbxColor4DT), FBX_TYPE_WORD("Lcl Translation", &FbxLocalTranslationDT),
        FBX_TYPE_WORD("Lcl Rotation", &FbxLocalRotationDT), FBX_TYPE_WORD("Lcl Scaling", &FbxLocalScalingDT),
        FBX_TYPE_WORD("Visibility", &FbxVisibilityDT), FBX_TYPE_WORD("Visibility Inheritance", &FbxVisibilityInheritanceDT),
        FBX_TYPE_WORD("FieldOfView", &FbxFieldOfViewDT), FBX_TYPE_WORD("FieldOfViewX", &FbxFieldOfViewXDT),
        FBX_TYPE_WORD("FieldOfViewY", &FbxFieldOfViewYDT), FBX_TYPE_WORD("Roll", &FbxRollDT),
    };
#undef FBX_TYPE_WORD
    if (!name) return FbxUndefinedDT;
    // The length and the first letter rule out most entries before the
    // full comparison (every property record of a file that the class does
    // not hold comes here); words equal but for case have the same length.
    auto lowerOf = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    char first = lowerOf(name[0]);
    size_t length = std::strlen(name);
    // For "integer" (length 7, first letter i), "int" fails on length and "Integer" passes all
    // three tests, giving FbxIntDT.
    for (const Entry& e : table)
        if (e.length == length && lowerOf(e.name[0]) == first && fbximpl::EqualNoCase(e.name, name)) return *e.type;
    return FbxUndefinedDT;
}

// Letters are case-sensitive, may come in any order and may repeat; others are skipped. "A+U"
// gives eAnimatable, eAnimated and eUserDefined together, and null gives 0.
int FbxPropertyFlags::FromText(const char* text)
{
    int flags = 0;
    for (const char* p = text; p && *p; ++p) {
        switch (*p) {
        case 'A': flags |= eAnimatable; break;
        case '+': flags |= eAnimated; break;
        case 'U': flags |= eUserDefined; break;
        case 'H': flags |= eHidden; break;
        case 'L': flags |= eLocked; break;
        case 'M': flags |= eMuted; break;
        default: break;
        }
    }
    return flags;
}

// Writes the letters in a fixed order whatever order they were read in, so text "UA" comes back as
// "AU". Bits without a letter here are dropped.
std::string FbxPropertyFlags::ToText(int flags)
{
    std::string s;
    if (flags & eAnimatable) s += 'A';
    if (flags & eAnimated) s += '+';
    if (flags & eUserDefined) s += 'U';
    if (flags & eHidden) s += 'H';
    if (flags & eLocked) s += 'L';
    if (flags & eMuted) s += 'M';
    return s;
}

// AddProperty returns an existing property of the same name, so a non-empty label given here
// replaces the label that property had. A null or empty label leaves it alone.
FbxProperty FbxProperty::Create(FbxObject* object, const FbxDataType& type, const char* name,
                                const char* label)
{
    if (!object || !name) return FbxProperty();
    FbxProperty p = object->AddProperty(name, type);
    if (p.mData && label && *label) p.GetData()->mLabel = fbximpl::Intern(object, label);
    return p;
}

// Goes through GetData() even when the flag already has the wanted value, so calling this on a
// shared record always leaves the owner with its own copy.
void FbxProperty::ModifyFlag(FbxPropertyFlags::EFlags flag, bool value)
{
    if (!mData) return;
    FbxPropertyData* d = GetData();
    if (value)
        d->mFlags |= flag;
    else
        d->mFlags &= ~int(flag);
}

// The types whose number is taken from mLong instead of mValue[0].
static bool isLongKind(EFbxType t)
{
    return t == eFbxTime || t == eFbxLongLong || t == eFbxULongLong;
}

double FbxProperty::number() const
{
    if (!mData) return 0.0;
    const FbxPropertyData* d = read();
    if (isLongKind(d->mType->GetType())) return double(d->mLong);
    return d->mValue[0];
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so those are
// handled first. The limits lie just inside the 64-bit range of about 9.223e18: 1e19 becomes
// 9200000000000000000, and 2.9 is cut to 2.
static FbxLongLong clampToLong(double v)
{
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return FbxLongLong(9200000000000000000LL);
    if (v <= -9.2e18) return FbxLongLong(-9200000000000000000LL);
    return FbxLongLong(v);
}

// Fills both numeric slots so that either kind of reader finds the value. After setting 2.9,
// number() gives 2.9 on a double property but 2 on a time or long one. The handle must hold a
// record; there is no null check here.
void FbxProperty::setNumber(double v)
{
    FbxPropertyData* d = GetData();
    d->mValue[0] = v;
    d->mLong = clampToLong(v);
}

FbxObject* FbxProperty::GetSrcObject(int index) const
{
    const FbxPropertyData* d = read();
    if (!d || index < 0 || index >= int(d->mSrcObjects.size())) return nullptr;
    return d->mSrcObjects[size_t(index)];
}

// The source object does the linking, since it keeps its own list of destination properties; this
// only turns a null on either side into false.
bool FbxProperty::ConnectSrcObject(FbxObject* object)
{
    return mData && object && object->ConnectDstProperty(*this);
}

bool FbxProperty::DisconnectSrcObject(FbxObject* object)
{
    return mData && object && object->DisconnectDstProperty(*this);
}

// The vector readers return the raw slots without looking at the property's type.
template <> FbxDouble2 FbxProperty::Get<FbxDouble2>() const
{
    if (!mData) return FbxDouble2();
    const FbxPropertyData* d = read();
    return FbxDouble2(d->mValue[0], d->mValue[1]);
}
template <> FbxDouble3 FbxProperty::Get<FbxDouble3>() const
{
    if (!mData) return FbxDouble3();
    const FbxPropertyData* d = read();
    return FbxDouble3(d->mValue[0], d->mValue[1], d->mValue[2]);
}
template <> FbxDouble4 FbxProperty::Get<FbxDouble4>() const
{
    if (!mData) return FbxDouble4();
    const FbxPropertyData* d = read();
    return FbxDouble4(d->mValue[0], d->mValue[1], d->mValue[2], d->mValue[3]);
}
template <> FbxVector4 FbxProperty::Get<FbxVector4>() const
{
    if (!mData) return FbxVector4(0, 0, 0, 0);
    const FbxPropertyData* d = read();
    // Only four-component types have a meaningful fourth slot; others report w as 1. An empty
    // handle gives w 0 instead.
    double w = d->mType->GetType() == eFbxDouble4 ? d->mValue[3] : 1.0;
    return FbxVector4(d->mValue[0], d->mValue[1], d->mValue[2], w);
}
// Reads the text slot alone; a numeric value is not formatted into text.
template <> FbxString FbxProperty::Get<FbxString>() const
{
    return mData ? FbxString(read()->mString.str()) : FbxString();
}
template <> std::string FbxProperty::Get<std::string>() const
{
    return mData ? read()->mString.str() : std::string();
}
template <> FbxTime FbxProperty::Get<FbxTime>() const
{
    return mData ? FbxTime(read()->mLong) : FbxTime();
}
// Takes the exact integer, not its double mirror, which cannot hold every value above 2^53.
template <> FbxLongLong FbxProperty::Get<FbxLongLong>() const
{
    return mData ? read()->mLong : 0;
}
template <> unsigned long long FbxProperty::Get<unsigned long long>() const
{
    return mData ? static_cast<unsigned long long>(read()->mLong) : 0;
}

// In these setters true means that the handle held a record, not that the type matched. Slots
// beyond the ones written keep their old values.
template <> bool FbxProperty::Set<FbxDouble2>(const FbxDouble2& v)
{
    if (!mData) return false;
    FbxPropertyData* d = GetData();
    d->mValue[0] = v[0];
    d->mValue[1] = v[1];
    return true;
}
template <> bool FbxProperty::Set<FbxDouble3>(const FbxDouble3& v)
{
    if (!mData) return false;
    FbxPropertyData* d = GetData();
    for (int i = 0; i < 3; ++i) d->mValue[i] = v[i];
    return true;
}
template <> bool FbxProperty::Set<FbxDouble4>(const FbxDouble4& v)
{
    if (!mData) return false;
    FbxPropertyData* d = GetData();
    for (int i = 0; i < 4; ++i) d->mValue[i] = v[i];
    return true;
}
template <> bool FbxProperty::Set<FbxVector4>(const FbxVector4& v)
{
    if (!mData) return false;
    FbxPropertyData* d = GetData();
    // Matches the reader: on a three-component type the given w is ignored, so a colour set with w
    // 0.5 reads back with w 1.
    int n = d->mType->GetType() == eFbxDouble4 ? 4 : 3;
    for (int i = 0; i < n; ++i) d->mValue[i] = v[i];
    return true;
}
template <> bool FbxProperty::Set<FbxString>(const FbxString& v)
{
    if (!mData) return false;
    FbxPropertyData* d = GetData();
    d->mString = v.String();
    return true;
}
template <> bool FbxProperty::Set<std::string>(const std::string& v)
{
    if (!mData) return false;
    FbxPropertyData* d = GetData();
    d->mString = v;
    return true;
}
template <> bool FbxProperty::Set<FbxTime>(const FbxTime& v)
{
    if (!mData) return false;
    FbxPropertyData* d = GetData();
    d->mLong = v.Get();
    // The double mirror lets code that reads mValue[0] see the time as well.
    d->mValue[0] = double(v.Get());
    return true;
}
template <> bool FbxProperty::Set<FbxLongLong>(const FbxLongLong& v)
{
    if (!mData) return false;
    FbxPropertyData* d = GetData();
    d->mLong = v;
    // The mirror may round: 9007199254740993 is kept exactly in mLong but becomes 9007199254740992
    // here.
    d->mValue[0] = double(v);
    return true;
}

// Finds the record to read now. The handle may still point at the class's shared record although
// the owner has since made its own copy through another handle. mData must not be null when there
// is an owner.
const FbxPropertyData* FbxProperty::shared() const
{
    if (!mOwner) return mData;
    size_t i = mData->mIndex;
    // The index means a place in the class table only if the name there matches too; a record held
    // outside that table is returned as it is. The range test comes first because standardCount()
    // is 0 when the object has no table, which keeps mStandard from being dereferenced.
    if (i >= mOwner->standardCount() || (*mOwner->mStandard)[i].mName != mData->mName) return mData;
    return mOwner->standardAt(i);
}

// Gives the record to write to. Without the copy, a write would change the default seen by every
// object of the class. Use read() for reading, since this call creates the copy even if nothing is
// then written. mData itself stays on the shared record.
FbxPropertyData* FbxProperty::GetData() const
{
    if (!mData || mData->mStandard != FbxPropertyData::eShared || !mOwner) return mData;
    return mOwner->ownStandard(mData);
}

// Compares the records read now, so an older handle equals a newer one once the owner has its
// copy. Two objects still on the same shared record are told apart by owner, and two empty handles
// are equal.
bool FbxProperty::operator==(const FbxProperty& p) const
{
    const FbxPropertyData* a = read();
    if (a != p.read()) return false;
    // A shared record stands for the property of every object of its class.
    return !a || a->mStandard != FbxPropertyData::eShared || mOwner == p.mOwner;
}
