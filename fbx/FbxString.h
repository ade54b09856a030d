// FbxString: the text type of the FBX layer's interface (names, property
// strings, take names). A thin wrapper of std::string that also converts to
// const char* so that it prints and compares like a C string.
#ifndef FENWIX_FBX_FBXSTRING_H
#define FENWIX_FBX_FBXSTRING_H

#include <cstddef>
#include <string>

class FbxString
{
public:
    FbxString() {}
    FbxString(const char* s) : mText(s ? s : "") {}
    FbxString(const char* s, size_t length) : mText(s ? std::string(s, length) : std::string()) {}
    FbxString(const std::string& s) : mText(s) {}

    const char* Buffer() const { return mText.c_str(); }
    operator const char*() const { return mText.c_str(); }
    const std::string& String() const { return mText; }
    size_t GetLen() const { return mText.size(); }
    size_t Size() const { return mText.size(); }
    bool IsEmpty() const { return mText.empty(); }
    void Clear() { mText.clear(); }

    FbxString& operator=(const char* s) { mText = s ? s : ""; return *this; }
    FbxString& operator+=(const FbxString& s) { mText += s.mText; return *this; }
    FbxString& operator+=(const char* s) { if (s) mText += s; return *this; }
    FbxString operator+(const FbxString& s) const { return FbxString(mText + s.mText); }
    FbxString operator+(const char* s) const { return FbxString(mText + (s ? s : "")); }

    bool operator==(const FbxString& s) const { return mText == s.mText; }
    bool operator!=(const FbxString& s) const { return mText != s.mText; }
    bool operator==(const char* s) const { return mText == (s ? s : ""); }
    bool operator!=(const char* s) const { return !(*this == s); }
    bool operator<(const FbxString& s) const { return mText < s.mText; }

    // ASCII-only case changes (names are arbitrary UTF-8; other bytes stay).
    FbxString Lower() const;
    FbxString Upper() const;
    // Byte offset of the first occurrence, or -1.
    int Find(const char* s, size_t start = 0) const;

private:
    std::string mText;
};

#endif
