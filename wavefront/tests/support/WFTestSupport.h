// Helpers of the wavefront tests: reading text, message texts, document
// comparison and temporary folders.
#ifndef FENWIX_WAVEFRONT_TESTS_WFTESTSUPPORT_H
#define FENWIX_WAVEFRONT_TESTS_WFTESTSUPPORT_H

#include "toolkit/VtMessage.h"
#include "wavefront/VaWFObject.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace wftest {

// Texts of a stack, newest first.
inline std::vector<std::string> texts(const VtMessageStack& stack)
{
    std::vector<std::string> out;
    for (const VtMessage* m = stack.top(); m; m = m->next()) out.push_back(m->text().c_str());
    return out;
}

// An empty stack gives an empty string, so this can be streamed into any failure message without
// checking top first.
inline std::string topText(const VtMessageStack& stack)
{
    return stack.top() ? std::string(stack.top()->text().c_str()) : std::string();
}

// The document is cleared first and can be reused between calls. The stack is not, so messages of
// earlier calls stay below the new ones.
inline void readText(const std::string& text, VaWFObject& doc, VtMessageStack& stack, bool ignoreNormals = false)
{
    std::istringstream in(text);
    doc.clear();
    doc.readStream(in, &stack, ignoreNormals);
}

inline std::string writeText(const VaWFObject& doc)
{
    std::ostringstream out;
    doc.writeStream(out);
    return out.str();
}

// Copies into a std::vector so that two lists can be compared with ==.
inline std::vector<int> list(const VtDArray<int>& a)
{
    std::vector<int> v;
    for (int i = 0; i < a.count(); ++i) v.push_back(a[i]);
    return v;
}

// Joins the names in list order with single blanks: groups a and b give "a b", and no groups give
// an empty string. The same groups in another order compare as different.
inline std::string groupNames(const VaWFGroupList& groups)
{
    std::string s;
    for (int i = 0; i < groups.count(); ++i) s += std::string(i ? " " : "") + groups[i]->name.c_str();
    return s;
}

// Vertex lists within the writer's six decimals; elements exactly.
inline bool sameDocument(const VaWFObject& a, const VaWFObject& b, std::string* why)
{
    // Stops at the first difference and describes it in *why, which therefore must not be null.
    // When everything matches, *why is left as it was.
    auto vertices = [&](const std::vector<VaWFVertex>& x, const std::vector<VaWFVertex>& y, const char* what) {
        if (x.size() != y.size()) {
            *why = std::string(what) + " counts differ";
            return false;
        }
        for (size_t i = 0; i < x.size(); ++i) {
            float d[3] = {x[i].x - y[i].x, x[i].y - y[i].y, x[i].z - y[i].z};
            // Rounding to six decimals moves a value by at most 0.0000005, well inside the 0.00001
            // allowed here.
            for (float v : d)
                if (v > 1e-5f || v < -1e-5f) {
                    *why = std::string(what) + " " + std::to_string(i) + " differs";
                    return false;
                }
        }
        return true;
    };
    if (!vertices(a.vertices, b.vertices, "vertex") || !vertices(a.textureVertices, b.textureVertices, "texture") ||
        !vertices(a.normals, b.normals, "normal"))
        return false;
    // The sizes have to match before the loop, which indexes b with the count of a.
    if (a.elements.size() != b.elements.size()) {
        *why = "element counts differ";
        return false;
    }
    for (size_t i = 0; i < a.elements.size(); ++i) {
        const VaWFElement& x = *a.elements[i];
        const VaWFElement& y = *b.elements[i];
        // Groups are compared by name, since each document has its own group objects.
        bool same = x.kind == y.kind && list(x.vertexIndices) == list(y.vertexIndices) &&
                    list(x.textureIndices) == list(y.textureIndices) && list(x.normalIndices) == list(y.normalIndices) &&
                    x.material == y.material && groupNames(x.groups) == groupNames(y.groups);
        if (!same) {
            *why = "element " + std::to_string(i) + " differs";
            return false;
        }
    }
    return true;
}

// A fresh folder below the temporary directory, removed at the end.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array. The
        // result points into it and is copied to path before the array goes away.
        char pattern[] = "/tmp/fenwix-wf-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "/tmp";
    }
    // Pass a TempDir by reference: the destructor of a copy would delete the folder while the
    // original still uses it.
    ~TempDir()
    {
        std::string command = "rm -rf '" + path + "'";
        // If mkdtemp failed, path is the shared /tmp itself, which must not be deleted.
        if (path != "/tmp") (void)std::system(command.c_str());
    }
    // Only builds the path; nothing is created on disk.
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& text) const
    {
        // The stream closes on return, so the whole text is in the file before a test reads it.
        std::ofstream out(file(name), std::ios::binary);
        out << text;
    }
    std::string path;
};

}  // namespace wftest

#endif
