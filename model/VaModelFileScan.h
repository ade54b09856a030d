// In-place scanning of the bulk sections of a keyword model file: the
// contents of SLIDER_GROUP, VERTICES, EFFECTS, BLEND, GEOMETRY and
// MATERIAL_GROUP are scanned character by character over the block text.
// Keys are exact; a blank is the space character only.
#ifndef FENWIX_MODEL_VAMODELFILESCAN_H
#define FENWIX_MODEL_VAMODELFILESCAN_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <istream>
#include <vector>

class VtMessageStack;

namespace vakw {

inline bool isLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }
inline bool isIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
const char* skipSpaces(const char* p);
// Past the line end (backslash continuation honoured); stops at the NUL.
const char* skipLine(const char* p);

// One item of a scanned section.
struct Item {
    VtStr key;
    bool isValue;      // "KEY:" (p just after the colon) or "KEY {" (p on the next line)
    const char* p;
};

enum ItemResult { ItemRead, SectionEnd, ItemError };
// At the start of an item: ItemRead, SectionEnd (p on the closing '}' or at
// the NUL), or ItemError with the missing-separator message.
ItemResult nextItem(const char*& p, Item& item, VtMessageStack* stack);
// Skips an unknown item's value or block; false on an error.
bool skipItem(const char*& p, const Item& item, VtMessageStack* stack);
// After a block's content: p must be on its '}' whose rest of line is blank
// or a comment; pushes the end-of-block messages for key otherwise.
bool closeBlock(const char*& p, const char* key, VtMessageStack* stack);
// A name value up to the line end; trailing blanks allowed.
bool parseName(const char*& p, const char* key, VtStr& out, VtMessageStack* stack);
bool parseFloat(const char*& p, float* out, VtMessageStack* stack);
bool parseVertexIndex(const char*& p, int* out, VtMessageStack* stack);
// A block cut out whole to be read with stream extraction: text is its
// body, p moves past the closing line.
bool cutBlock(const char*& p, const char* key, VtStr& text, VtMessageStack* stack);

VtStr readAll(std::istream& is);

// The files on the current include path, compared by canonical path: a
// file may not include itself, directly or not. enterFile answers false
// (with an error) for a file already being read; leaveFile undoes a
// successful enterFile.
bool enterFile(const char* path);
void leaveFile();

// Lists are collected in vectors (geometric growth) and stored once.
template <class T>
void storeAll(VtDArray<T>& to, const std::vector<T>& from)
{
    to.clear();
    to.setLength(int(from.size()));
    for (int i = 0; i < int(from.size()); ++i) to[i] = from[i];
}

}  // namespace vakw

#endif
