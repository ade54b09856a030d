/*
 * Changes case on a copy, leaving the original text untouched, and wraps the standard search so
 * that a miss or a null pattern gives -1.
 */
#include "fbx/FbxString.h"

FbxString FbxString::Lower() const
{
    std::string s = mText;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return FbxString(s);
}

FbxString FbxString::Upper() const
{
    std::string s = mText;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return FbxString(s);
}

int FbxString::Find(const char* s, size_t start) const
{
    if (!s) return -1;
    size_t at = mText.find(s, start);
    return at == std::string::npos ? -1 : int(at);
}
