// FbxDocument: the raw content of an FBX file as a tree of records.
//
// An FBX file, binary or ASCII, is a tree of named records. Each record holds a
// list of typed values and a list of child records. This layer reads that tree
// and nothing more: it knows no objects, connections or properties (the scene
// layer builds those on top of it), but it does make both encodings look alike:
//
//   * Binary and ASCII files give the same value types wherever the text allows
//     it (see "ASCII typing" below), so the scene layer reads both the same way.
//   * Strings come out as the file's bytes. ASCII `&quot;` is turned into '"'.
//     Object names keep their encoding's form ("Name\0\1Class" in binary,
//     "Class::Name" in ASCII); splitObjectName() gives the parts of either.
//   * ASCII 7.x arrays (`Vertices: *24 { a: ... }`) come out as ONE array value
//     on the record ("Vertices"), as in binary; the `a` child is not kept.
//   * 6.x files write arrays as plain lists (`Vertices: 1,2,3,...` in text, a
//     run of 'D' or 'I' scalars in binary). Both are folded into one array
//     value when the record name is a known array name (Vertices,
//     PolygonVertexIndex, Edges, Normals, UV, UVIndex, Materials, Smoothing,
//     Indexes, Weights, Transform, TransformLink, Matrix, Visibility...). Any
//     other list stays a list of scalar values; the record-level converters
//     (FbxDocRecord::toDoubles etc.) read either form. A record with no values
//     keeps none.
//   * Embedded bytes come out as ONE 'R' value on "Content" and "BinaryData"
//     records: ASCII base64 strings (`Content: "base64", "more base64"`) are
//     joined and decoded (text that is not valid base64 stays 'S'), and a
//     binary record that splits its bytes over several 'R' values has them
//     joined.
//
// Value type codes are those of the binary format:
//   scalars 'C' (bool/char; the file's 'B' and 'Z' are read as 'C'), 'Y' int16,
//           'I' int32, 'L' int64, 'F' float32, 'D' float64, 'S' string, 'R' raw
//   arrays  'b' bool (1 byte), 'c' byte, 'i' int32, 'l' int64, 'f' float32,
//           'd' float64
//
// ASCII typing: an integer token gives 'I' when it fits in 32 bits, else 'L'; a
// token with a '.', an exponent or an inf/nan spelling gives 'D'; a quoted
// string gives 'S'; a bare one-letter token (T, F, Y, N, W, and the letters of
// 6.x key lists) gives 'C' with that character's code; `*N` only introduces an
// array. Where the record says what its numbers are, they get the binary
// types: the values of a property ("P" in 7.x, "Property" in 6.x) follow its
// type name ("double", "Vector3D", "Lcl Translation"... 'D'; "int", "bool",
// "enum" 'I'; "KTime", "ULongLong" 'L'; "float" 'F'); object ids, the ends of
// "C" connections, "RootNode", "LocalTime"/"ReferenceTime" are 'L'. Other
// records keep the token's type, so read their numbers with toDouble() or
// toInt64() ("Default: 0" is 'I' in text and 'D' in binary; a 6.x "Key" list
// gives 'I' or 'L' times). Arrays: the names whose binary type is known get it
// ("Vertices" 'd', "KeyTime" 'l', "KeyValueFloat" 'f', "PolygonVertexIndex"
// 'i', "Visibility" 'b'...); others get 'i' when every element is an integer
// that fits 32 bits, 'l' when they are all integers, else 'd'.
// "KeyAttrDataFloat" written as integers (ASCII 7200 and later store the float
// bit patterns) is turned back into its 'f' floats, bit for bit.
//
// Versions: version() is the FBX file version (6100, 7400, 7500, 7700...).
// Binary files take it from the header; ASCII files from
// FBXHeaderExtension/FBXVersion, or from the first-line comment
// ("; FBX 7.5.0 project file") when that is missing. A comment naming a
// version out of the supported range refuses the file as that version (a
// file saying "8.0.0" in its comment and 7500 in its header is version 8000).
// Refused, with errorText() and errorKind() set (version() is still set when it
// could be read):
//   * versions below 6000 (FBX 5.x and older have another layout) and above
//     kMaxVersion (7700; newer files may change the layout);
//   * encrypted files (FBXHeaderExtension/EncryptionType other than 0);
//   * binary files whose arrays would decode to more than the decoding
//     budget allows (eOverBudget; see kDecodeRatio);
//   * any structural damage: bad offsets, overlong lengths, unknown type codes
//     or array encodings, wrong decoded array sizes, nesting deeper than
//     kMaxDepth, unterminated strings, unbalanced braces, bad numbers
//     ("1.#NOPE").
// Every size, count and offset is checked before use, and no allocation is
// larger than what the input can hold: an array's decoded size is at most
// kMaxArrayBytes, at most what its compressed bytes can inflate to (zlib
// cannot pass about 1032:1), and it must inflate to exactly its count.
//
// Threads: in a large file (4 MiB of arrays or of text and more), the
// compressed arrays of a binary file and the big arrays of a text file are
// read on a few threads (at most 8 and the machine's cores; the environment
// variable FBX_THREADS=N caps them, FBX_THREADS=1 reads on the calling
// thread alone). The tree, the error text and every other result are those
// of reading the file in order. readFile reads a file of 8 MiB or more into
// a mapping of its own and gives back its pages as the arrays in them are
// inflated; readMemory never touches the caller's bytes.
//
// The tree can also be built by hand (a writer fills a FbxDocument and saves
// it): every class has plain constructors and mutators.
#ifndef FENWIX_FBX_FBXDOCUMENT_H
#define FENWIX_FBX_FBXDOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct FbxDocPayloadBlock;

// One typed value of a record: a scalar, a string/raw blob, or an array.
class FbxDocValue {
public:
    FbxDocValue();  // an 'I' zero
    FbxDocValue(const FbxDocValue& other);
    FbxDocValue(FbxDocValue&& other) noexcept;
    FbxDocValue& operator=(const FbxDocValue& other);
    FbxDocValue& operator=(FbxDocValue&& other) noexcept;
    // Inline: a document frees millions of values, most of them numbers
    // that hold nothing to free.
    ~FbxDocValue()
    {
        if (holdsPayload(typeCode)) dropPayload();
    }

    // Scalars.
    static FbxDocValue fromBool(bool v);        // 'C', 1 or 0
    static FbxDocValue fromChar(char v);        // 'C'
    static FbxDocValue fromInt16(int16_t v);    // 'Y'
    static FbxDocValue fromInt32(int32_t v);    // 'I'
    static FbxDocValue fromInt64(int64_t v);    // 'L'
    static FbxDocValue fromFloat(float v);      // 'F'
    static FbxDocValue fromDouble(double v);    // 'D'
    static FbxDocValue fromString(std::string v);  // 'S'
    static FbxDocValue fromRaw(std::string bytes); // 'R'
    // Arrays.
    static FbxDocValue fromBools(std::vector<uint8_t> v);  // 'b'
    static FbxDocValue fromBytes(std::vector<uint8_t> v);  // 'c'
    static FbxDocValue fromInt32s(std::vector<int32_t> v); // 'i'
    static FbxDocValue fromInt64s(std::vector<int64_t> v); // 'l'
    static FbxDocValue fromFloats(std::vector<float> v);   // 'f'
    static FbxDocValue fromDoubles(std::vector<double> v); // 'd'

    // The type code, as in a binary file (see the file comment).
    char type() const { return typeCode; }
    // Switches rather than a search of a list of codes, inline: the scene
    // reader asks these of every value of every property record. A zero
    // code counts as in every list, as a search of a C string finds its
    // terminator.
    bool isNumber() const  // a numeric scalar: C Y I L F D
    {
        switch (typeCode) {
        case 'C': case 'Y': case 'I': case 'L': case 'F': case 'D': case '\0': return true;
        default: return false;
        }
    }
    bool isInteger() const  // C Y I L
    {
        switch (typeCode) {
        case 'C': case 'Y': case 'I': case 'L': case '\0': return true;
        default: return false;
        }
    }
    bool isString() const { return typeCode == 'S' || typeCode == 'R'; }
    bool isArray() const;   // b c i l f d

    // Scalar conversions: a number converts to either form (doubles truncate
    // toward zero, saturating; NaN gives 0); a non-number gives 0.
    int64_t toInt64() const
    {
        if (isInteger()) return intValue;
        if (typeCode == 'F' || typeCode == 'D') return saturateToInt64(realValue);
        return 0;
    }
    int32_t toInt32() const;  // saturated to the int32 range
    double toDouble() const
    {
        if (isInteger()) return static_cast<double>(intValue);
        if (typeCode == 'F' || typeCode == 'D') return realValue;
        return 0.0;
    }
    bool toBool() const  // non-zero number; 'C' 'T'/'Y' true, 'F'/'N' false
    {
        if (typeCode == 'C') return intValue != 0 && intValue != 'F' && intValue != 'N';
        if (typeCode == 'F' || typeCode == 'D') return realValue != 0.0;
        return isInteger() && intValue != 0;
    }
    // The bytes of an 'S' or 'R' value; "" for any other type.
    inline const std::string& toString() const;
    // The same bytes for a reader that is done with the value: moved out
    // when no other value shares them (this value then holds ""), copied
    // otherwise.
    std::string takeString();

    // Arrays: the element count (0 for a scalar), and the whole array
    // converted into the asked element type. A scalar number gives an array
    // of one element. False (out cleared) for strings.
    size_t size() const;
    bool toDoubles(std::vector<double>& out) const;
    bool toFloats(std::vector<float>& out) const;
    bool toInt32s(std::vector<int32_t>& out) const;  // each element saturated
    bool toInt64s(std::vector<int64_t>& out) const;

    // Direct access to the stored array (empty unless the type matches).
    const std::vector<uint8_t>& bytes() const;   // 'b', 'c'
    const std::vector<int32_t>& int32s() const;  // 'i'
    const std::vector<int64_t>& int64s() const;  // 'l'
    const std::vector<float>& floats() const;    // 'f'
    const std::vector<double>& doubles() const;  // 'd'

    // Mutable storage for readers that fill an array in place (the type is
    // set to the array's code). The reference is valid until the value is
    // changed or destroyed.
    std::vector<uint8_t>& setBools();
    std::vector<uint8_t>& setBytes();
    std::vector<int32_t>& setInt32s();
    std::vector<int64_t>& setInt64s();
    std::vector<float>& setFloats();
    std::vector<double>& setDoubles();

private:
    // A value is 16 bytes: its type and a number, or a pointer to the shared
    // payload of a string or an array. Big scenes hold millions of values
    // (Properties70 alone gives several per property), and the same short
    // strings ("", "double", "Lcl Translation"...) over and over: a reader
    // makes one payload per distinct string and shares it, the payloads of
    // one read side by side in blocks (a block goes with its last payload).
    // Strings are never changed once made; arrays are copied when a value is
    // copied. The counts of sharers are plain integers: values of one
    // document (and copies of its strings) may be read from any number of
    // threads, but copied or destroyed from one at a time.
    struct Payload;
    friend class FbxDocStringPool;
    friend struct FbxDocPayloadBlock;
    // S R b c i l f d: one bit each in a mask from 'R' on.
    static bool holdsPayload(char type)
    {
        unsigned at = static_cast<unsigned char>(type) - unsigned('R');
        return at < 32 && ((kPayloadTypes >> at) & 1u) != 0;
    }
    static constexpr uint32_t kPayloadTypes = (1u << ('R' - 'R')) | (1u << ('S' - 'R')) | (1u << ('b' - 'R')) |
                                              (1u << ('c' - 'R')) | (1u << ('i' - 'R')) | (1u << ('l' - 'R')) |
                                              (1u << ('f' - 'R')) | (1u << ('d' - 'R'));
    inline void dropPayload();  // gives up this value's share of its payload
    static int64_t saturateToInt64(double v);  // toward zero, saturating; NaN gives 0
    static const std::string& emptyString();
    static void freePayload(Payload* p);
    void release();
    Payload& setPayload(char type);

    char typeCode = 'I';
    union {
        int64_t intValue;  // C Y I L
        double realValue;  // F D
        Payload* storedPayload;  // S R b c i l f d
    };
};

// The shared payload of a string or an array value.
struct FbxDocValue::Payload {
    int refs = 1;  // plain: see the note on sharing above
    FbxDocPayloadBlock* block = nullptr;  // the block it was made in; null: a heap object of its own
    std::variant<std::string, std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>,
                 std::vector<float>, std::vector<double>>
        data;
};

// Inline: most string values of a document share their payload, and give
// up their share without a call.
inline void FbxDocValue::dropPayload()
{
    if (--storedPayload->refs == 0) freePayload(storedPayload);
}

inline const std::string& FbxDocValue::toString() const
{
    return isString() ? *std::get_if<std::string>(&storedPayload->data) : emptyString();
}

// The storage of records' value and child lists. While a file is read, the
// lists are made side by side in blocks of the read's own, so that a tree
// of ten thousand records costs a few dozen allocations to make and to free
// rather than two per record. A block goes when the last list made in it
// does (records taken out of a document keep theirs), so a list moved,
// copied or freed behaves as with the standard allocator; lists made
// outside a read (trees built by hand, copies, lists that grow after the
// read) come from the heap one by one. A list given up during the read (a
// list that grew) is kept for the next list of its size. Like the sharing
// of payloads, the count of a block's lists is a plain integer: the lists
// of one document are freed from one thread at a time.
void* FbxDocListAllocate(size_t bytes);
void FbxDocListFree(void* p, size_t bytes) noexcept;

template <class T>
class FbxDocListAllocator {
public:
    using value_type = T;
    FbxDocListAllocator() noexcept = default;
    template <class U>
    FbxDocListAllocator(const FbxDocListAllocator<U>&) noexcept
    {
    }
    // The vector keeps n within max_size(): n * sizeof(T) cannot overflow.
    T* allocate(size_t n) { return static_cast<T*>(FbxDocListAllocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FbxDocListFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const FbxDocListAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const FbxDocListAllocator<U>&) const noexcept
    {
        return false;
    }
};

class FbxDocRecord;
using FbxDocValueList = std::vector<FbxDocValue, FbxDocListAllocator<FbxDocValue>>;
using FbxDocRecordList = std::vector<FbxDocRecord, FbxDocListAllocator<FbxDocRecord>>;

// One record: a name, its values and its child records.
class FbxDocRecord {
public:
    FbxDocRecord() = default;
    explicit FbxDocRecord(std::string name) : recordName(std::move(name)) {}

    const std::string& name() const { return recordName; }
    void setName(std::string name) { recordName = std::move(name); }

    // Values.
    const FbxDocValueList& values() const { return valueList; }
    FbxDocValueList& values() { return valueList; }
    size_t valueCount() const { return valueList.size(); }
    // The value at i, or null when there is none.
    const FbxDocValue* value(size_t i) const;
    // Convenience reads of value i with a fallback when it is absent or of
    // the wrong kind (a number for the numeric ones, 'S'/'R' for the string).
    int64_t int64At(size_t i, int64_t fallback = 0) const;
    int32_t int32At(size_t i, int32_t fallback = 0) const;
    double doubleAt(size_t i, double fallback = 0.0) const;
    std::string stringAt(size_t i, const std::string& fallback = std::string()) const;
    void addValue(FbxDocValue v) { valueList.push_back(std::move(v)); }

    // All the record's numbers as one array: the single array value when the
    // record has one, else every numeric scalar value in order (6.x plain
    // lists, 6.x binary key lists). False when any value is a string (out is
    // then cleared).
    bool toDoubles(std::vector<double>& out) const;
    bool toFloats(std::vector<float>& out) const;
    bool toInt32s(std::vector<int32_t>& out) const;
    bool toInt64s(std::vector<int64_t>& out) const;

    // Children.
    const FbxDocRecordList& children() const { return childRecords; }
    FbxDocRecordList& children() { return childRecords; }
    // The first child of that name (case-sensitive), or null.
    const FbxDocRecord* child(const char* name) const;
    // Every child of that name, in file order.
    std::vector<const FbxDocRecord*> childrenNamed(const char* name) const;
    size_t countNamed(const char* name) const;
    // Follows a path of names, "FBXHeaderExtension/FBXVersion"; null if any
    // step is missing.
    const FbxDocRecord* find(const char* path) const;
    FbxDocRecord& addChild(std::string name);

private:
    std::string recordName;
    FbxDocValueList valueList;
    FbxDocRecordList childRecords;
};

// The file: its encoding, version and record tree.
class FbxDocument {
public:
    enum ErrorKind {
        eNoError = 0,
        eOpenFailed,       // cannot open or read the file
        eNotFbx,           // neither a binary FBX file nor FBX text
        eCorrupt,          // structural damage
        eVersionTooOld,    // below kMinVersion
        eVersionTooNew,    // above kMaxVersion
        eEncrypted,        // EncryptionType set: the layout is not public
        eOverBudget,       // the decoded arrays would pass the decoding limit
        eOutOfMemory       // memory ran out while the file was read
    };
    static const int kMinVersion = 6000;
    static const int kMaxVersion = 7700;
    static const int kMaxDepth = 256;                       // record nesting
    static const uint64_t kMaxArrayBytes = uint64_t(1) << 31; // one decoded array
    // The decoding budget of a whole file: its arrays together may decode to
    // kDecodeRatio times the file's size, at least kDecodeFloor bytes, and
    // never more than the cap (kDefaultDecodeCap unless set). A binary file
    // whose compressed arrays claim more is refused (eOverBudget) before the
    // array that passes the limit is allocated. Text arrays cannot pass it:
    // each number takes at least two characters of text. The scene built
    // from a file holds at most 4/3 of its arrays' bytes (points widen from
    // three to four numbers).
    static constexpr uint64_t kDecodeRatio = 64;
    static constexpr uint64_t kDecodeFloor = uint64_t(256) << 20;
    static constexpr uint64_t kDefaultDecodeCap = uint64_t(4) << 30;
    static uint64_t decodeLimitFor(uint64_t fileSize, uint64_t cap);

    FbxDocument();

    // Reads a whole file (binary or ASCII, detected from its first bytes).
    // False on failure, with errorText()/errorKind() set and the tree empty.
    bool readFile(const std::string& path);
    bool readMemory(const void* data, size_t size);

    int version() const { return fileVersion; }  // 0 when unknown
    bool isBinary() const { return binaryEncoding; }
    bool isBigEndian() const { return bigEndianFile; }
    // The root: an unnamed record whose children are the top-level records
    // (FBXHeaderExtension, GlobalSettings, Objects, Connections, Takes...).
    const FbxDocRecord& root() const { return rootRecord; }
    FbxDocRecord& root() { return rootRecord; }
    const std::string& errorText() const { return errorMessage; }
    ErrorKind errorKind() const { return errorCategory; }

    // Sets up an empty document for building by hand.
    void reset(int version, bool binary);

    // The cap of the decoding budget for the next reads (see kDecodeRatio);
    // 0 restores the default.
    void setDecodeCap(uint64_t bytes) { decodeCapBytes = bytes ? bytes : kDefaultDecodeCap; }
    uint64_t decodeCap() const { return decodeCapBytes; }

    // Splits an object name in either encoding's form: "Name\0\1Class"
    // (binary) or "Class::Name" (ASCII, split at the first "::"). A string
    // with neither gives name = raw and cls = "".
    static void splitObjectName(const std::string& raw, std::string& name, std::string& cls);

    // Base64 decoding as used for ASCII embedded bytes; false on bad input.
    static bool decodeBase64(const std::string& text, std::string& out);

    // The decoded bytes of all the arrays of a binary file (for the
    // benchmark's memory figures).
    uint64_t decodedArrayBytes() const { return arrayBytesDecoded; }

private:
    friend class FbxDocBinaryReader;
    friend class FbxDocTextReader;
    class FileCopy;

    bool fail(ErrorKind kind, const std::string& text);
    bool checkHeader();
    bool readBinary(const unsigned char* data, size_t size);
    bool readText(const char* data, size_t size);

    FbxDocRecord rootRecord;
    int fileVersion = 0;
    bool binaryEncoding = false;
    bool bigEndianFile = false;
    std::string errorMessage;
    ErrorKind errorCategory = eNoError;
    uint64_t arrayBytesDecoded = 0;
    uint64_t decodeCapBytes = kDefaultDecodeCap;
    uint64_t decodeLimit = kDefaultDecodeCap;  // of the read in progress
    // The bytes being read are readFile's own copy of the file: the binary
    // reader may give their pages back once it no longer needs them.
    bool discardableInput = false;
};

// Serialises a record tree. Binary: the header, the records with 32-bit
// (before 7500) or 64-bit headers, null records, zlib for arrays over 128
// bytes, and the footer. ASCII: the 7.x text form, arrays as "*N { a: ... }",
// '"' in strings as "&quot;", raw bytes in base64, KeyAttrDataFloat as the
// words' integer bit patterns (from 7200 on). Object names of a tree read
// from the other encoding are converted. False only when memory runs out.
bool FbxWriteDocumentBinary(const FbxDocument& document, int version, std::string& out);
bool FbxWriteDocumentAscii(const FbxDocument& document, int version, std::string& out);
// Writes to a file (binary or ASCII); false when the file cannot be written.
bool FbxWriteDocumentFile(const FbxDocument& document, int version, bool binary, const std::string& path,
                          std::string* errorText = nullptr);

#endif
