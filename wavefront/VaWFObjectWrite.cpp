// The OBJ writer: vertices with their group lines, texture vertices,
// normals, the count block, then the elements with usemtl and group lines.
// Free-form records and parameter vertices are not written.
#include "toolkit/VtCompStream.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "wavefront/VaWFObject.h"

namespace {

void writeFloat(std::ostream& os, float v) { VtWriteFixed(os, 6, v); }

void writeTriple(std::ostream& os, const char* tag, const VaWFVertex& v)
{
    os << tag;
    writeFloat(os, v.x);
    os << ' ';
    writeFloat(os, v.y);
    os << ' ';
    writeFloat(os, v.z);
    os << '\n';
}

bool groupsDiffer(const VaWFGroupList& a, const VaWFGroupList& b)
{
    return a.count() != b.count() || !VaWFGroupsIncluded(b, a);
}

// A companion list is written only when every vertex has an index in it:
// "v/0" would not read back.
bool complete(const VtDArray<int>& list, int n)
{
    if (list.count() < n || n == 0) return false;
    for (int i = 0; i < n; ++i)
        if (list[i] < 1) return false;
    return true;
}

void writeElement(std::ostream& os, const VaWFElement& e)
{
    if (e.kind == VaWFElement::Line) os << 'l';
    else if (e.kind == VaWFElement::Face) os << 'f';
    int n = e.vertexCount < e.vertexIndices.count() ? e.vertexCount : e.vertexIndices.count();
    bool textured = complete(e.textureIndices, n);
    bool normals = complete(e.normalIndices, n);
    for (int i = 0; i < n; ++i) {
        os << ' ' << e.vertexIndices[i];
        if (textured) os << '/' << e.textureIndices[i];
        if (normals) os << (textured ? "/" : "//") << e.normalIndices[i];
    }
    os << '\n';
}

}  // namespace

void VaWFWriteGroupLine(std::ostream& os, const VaWFGroupList& groups)
{
    os << 'g';
    for (int i = 0; i < groups.count(); ++i)
        if (groups[i]) os << ' ' << groups[i]->name.c_str();
    os << '\n';
}

void VaWFWriteVertex(std::ostream& os, const VaWFVertex& v)
{
    if (v.groups.count() == 0) os << "g\n";
    else VaWFWriteGroupLine(os, v.groups);
    writeTriple(os, "v ", v);
}

void VaWFObject::writeStream(std::ostream& os) const
{
    os << "# Wavefront object file\n#\n#\n\n";
    if (!materialLibName.isNull()) os << "\nmtllib " << materialLibName.c_str() << '\n';
    VaWFGroupList written;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const VaWFVertex& v = vertices[i];
        if (i == 0 && v.groups.count() == 0) {
            os << "g\n";
        } else if (groupsDiffer(v.groups, written)) {
            written = v.groups;
            VaWFWriteGroupLine(os, written);
        }
        writeTriple(os, "v ", v);
    }
    written.clear();
    for (const VaWFVertex& v : textureVertices) writeTriple(os, "vt ", v);
    for (const VaWFVertex& v : normals) writeTriple(os, "vn ", v);
    os << "# " << vertices.size() << " vertices\n";
    os << "\n# 0 vertex parms\n";
    os << "\n# " << textureVertices.size() << " texture vertices\n";
    os << "\n# " << normals.size() << " normals\n\n";
    os << "# default smoothing group\n"
       << "s 1\n\n";
    VtStr current;
    for (const auto& ep : elements) {
        const VaWFElement& e = *ep;
        // An element without a material after one with a material writes no
        // usemtl line: OBJ has no way to say "none".
        if (!e.material.isNull() && e.material != current) {
            current = e.material;
            os << "usemtl " << current.c_str() << '\n';
        } else if (e.material.isNull()) {
            current = VtStr();
        }
        if (groupsDiffer(e.groups, written)) {
            written = e.groups;
            VaWFWriteGroupLine(os, written);
        }
        writeElement(os, e);
    }
    os << "# " << elements.size() << " elements\n";
}

void VaWFObject::write(const VtStr& path, VtMessageStack* stack) const
{
    if (!stack) stack = &vtMessages;
    const char* name = path.isNull() ? "" : path.c_str();
    VtCompOFStream out;
    out.open(path, &vtMessages, std::ios::out | std::ios::binary);
    if (!out.good() || stack->topIsError()) {
        out.close();
        stack->pushErrorF("Unable to open '%s'.", name);
        return;
    }
    writeStream(out);
    out.flush();
    bool ok = out.good();
    // close() waits for a compressor and reports its failure.
    if (!out.close()) ok = false;
    if (!ok) stack->pushErrorF("Unable to write '%s'.", name);
}
