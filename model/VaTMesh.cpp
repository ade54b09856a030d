/*
 * Reads, writes, resizes and compares triangle meshes, with or without texture pairs. Vertices and
 * swap flags are parallel arrays that setNumVertices resizes together; the pairs are a separate
 * owned array, sized from the vertex count when they are set, so vertices must be in place before
 * pairs. Both record forms share the header and vertex helpers, and the textured form puts a pair
 * before each swap flag.
 */
#include "model/VaTMesh.h"

#include "model/VaLegacyText.h"
#include "toolkit/VtMessage.h"

// Effects in the vertices are renumbered even if the mesh belongs to another body.
void VaTMesh::changeBodyId(int oldId, int newId)
{
    if (bodyId == oldId) bodyId = newId;
    changeEffectBodyIds(oldId, newId);
}

void VaTMesh::changeEffectBodyIds(int oldId, int newId)
{
    for (int i = 0; i < vertexArray.count(); ++i) vertexArray[i].changeEffectBodyId(oldId, newId);
}

// Existing flags survive: growing from 3 to 5 zeroes only 3 and 4, and shrinking zeroes none. The
// pairs of a textured mesh are not resized here.
void VaTMesh::setNumVertices(int n)
{
    int old = swapFlags.count();
    vertexArray.setLength(n);
    swapFlags.setLength(n);
    for (int i = old; i < n; ++i) swapFlags[i] = 0;
}

// Reads the three header numbers shared by 'T' and 't'; the count is refused
// when negative or absurd, before anything is sized from it.
static bool readMeshHeader(std::istream& is, int& bodyId, int& materialId, int& n)
{
    if (!VaReadRecordIds(is, bodyId, materialId)) return false;
    if (!(is >> n) || n < 0 || n > VaMaxRecordVertices) {
        VtGlobalError("Unable to read the number of vertices.");
        return false;
    }
    return true;
}

// Writes the header line shared by 'T' and 't' and sets the fixed six-place
// format of the vertex lines; false, with the error pushed, when it fails.
static bool writeMeshHeader(std::ostream& os, char letter, const VaTMesh& m)
{
    os << letter << "  " << m.bodyId << "  " << m.materialId << "  " << m.vertexArray.count() << "\n";
    if (os.fail()) {
        VtGlobalError("Unable to write body id material id and number of vertices.");
        return false;
    }
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(6);
    return true;
}

// One swap flag and one vertex at index i of n (the arrays grow as they are
// read).
static bool readMeshVertex(std::istream& is, VaTMesh& mesh, int i, int n)
{
    // Both arrays must reach past i before the flag and the vertex are read straight into them.
    mesh.setNumVertices(VaReadGrowth(i, mesh.numVertices(), n));
    if (!(is >> mesh.swapFlags[i])) {
        VtGlobalError("Unable to read swap flag.");
        return false;
    }
    mesh.vertexArray[i].read(is, nullptr);
    if (is.fail() || vtMessages.topIsError()) {
        VtGlobalError("Unable to read vertex.");
        return false;
    }
    return true;
}

// Old vertices and flags are dropped once the header is read. After an error the mesh keeps what
// was read, including the entry that failed.
void VaTMesh::read(std::istream& is)
{
    int n;
    if (!readMeshHeader(is, bodyId, materialId, n)) return;
    setNumVertices(0);
    for (int i = 0; i < n; ++i)
        if (!readMeshVertex(is, *this, i, n)) return;
}

void VaTMesh::write(std::ostream& os) const
{
    if (!writeMeshHeader(os, 'T', *this)) return;
    for (int i = 0; i < vertexArray.count(); ++i) {
        os << swapFlags[i] << "  ";
        vertexArray[i].write(os);
        if (vtMessages.topIsError()) return;
    }
}

// ---------------------------------------------------------------- textured

VaTexturedTMesh::VaTexturedTMesh(const VaTexturedTMesh& other) : VaTMesh(other), textureCoords(nullptr)
{
    if (other.textureCoords) setTextureCoords(other.textureCoords);
}

VaTexturedTMesh& VaTexturedTMesh::operator=(const VaTexturedTMesh& other)
{
    // Without this test, releaseCoords would free the very pairs about to be copied.
    if (this == &other) return *this;
    // The base part goes first because setTextureCoords sizes the new array from the vertex count.
    VaTMesh::operator=(other);
    releaseCoords();
    if (other.textureCoords) setTextureCoords(other.textureCoords);
    return *this;
}

VaTexturedTMesh::~VaTexturedTMesh() { releaseCoords(); }

void VaTexturedTMesh::releaseCoords()
{
    delete[] textureCoords;
    textureCoords = nullptr;
}

void VaTexturedTMesh::setTextureCoords(const VtArray<VaTextureCoords>& coords)
{
    releaseCoords();
    int n = vertexArray.count();
    // Never null afterwards, even without vertices, as null means the mesh has no pairs. Pairs
    // missing from coords stay 0, 0: with 5 vertices and 3 pairs, 3 and 4 do.
    textureCoords = new VaTextureCoords[n > 0 ? n : 1];
    for (int i = 0; i < n && i < coords.count(); ++i) textureCoords[i] = coords[i];
}

void VaTexturedTMesh::setTextureCoords(const VaTextureCoords* coords)
{
    // coords may be our own array (copying onto itself); copy first.
    int n = vertexArray.count();
    // coords must hold at least one pair per vertex, as its length cannot be checked.
    VaTextureCoords* fresh = new VaTextureCoords[n > 0 ? n : 1];
    for (int i = 0; i < n; ++i) fresh[i] = coords[i];
    releaseCoords();
    textureCoords = fresh;
}

void VaTexturedTMesh::read(std::istream& is)
{
    int n;
    if (!readMeshHeader(is, bodyId, materialId, n)) return;
    setNumVertices(0);
    // The old pairs would no longer fit the emptied vertex array.
    releaseCoords();
    // The pairs are kept in a growable array while reading, then handed over.
    VtDArray<VaTextureCoords> coords;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        float st[2];
        coords.setLength(VaReadGrowth(i, coords.count(), n));
        if (!VaReadFloats(is, st, 2)) {
            VtGlobalError("Unable to read texture coordinates.");
            ok = false;
            break;
        }
        coords[i].set(st[0], st[1]);
        ok = readMeshVertex(is, *this, i, n);
    }
    // A pair that fails to read can leave coords longer than the vertices. The vertices are raised
    // to match, so that the pairs handed over, after an error too, fit the vertex count.
    if (vertexArray.count() < coords.count()) setNumVertices(coords.count());
    setTextureCoords(coords);
}

void VaTexturedTMesh::write(std::ostream& os) const
{
    if (!writeMeshHeader(os, 't', *this)) return;
    for (int i = 0; i < vertexArray.count(); ++i) {
        // A mesh without pairs is written with 0, 0 throughout, so reading it back gives a mesh
        // that does have pairs.
        VaTextureCoords c = textureCoords ? textureCoords[i] : VaTextureCoords();
        os << c.s << "  " << c.t << "  " << swapFlags[i] << "  ";
        vertexArray[i].write(os);
        if (vtMessages.topIsError()) return;
    }
}

bool VaTMeshEqual(const VaTMesh& a, const VaTMesh& b)
{
    if (a.bodyId != b.bodyId || a.materialId != b.materialId) return false;
    if (!VaVertexArrayEqual(a.vertexArray, b.vertexArray)) return false;
    // Indexing b by a's count relies on each mesh having as many flags as vertices; the vertex
    // counts were found equal above.
    for (int i = 0; i < a.swapFlags.count(); ++i)
        if (a.swapFlags[i] != b.swapFlags[i]) return false;
    return true;
}

bool VaTexturedTMeshEqual(const VaTexturedTMesh& a, const VaTexturedTMesh& b)
{
    if (!VaTMeshEqual(a, b)) return false;
    // If either pointer is null, the meshes are equal only when both are: no pairs is not the same
    // as pairs of 0, 0.
    if (!a.textureCoords || !b.textureCoords) return a.textureCoords == b.textureCoords;
    for (int i = 0; i < a.vertexArray.count(); ++i)
        if (!(a.textureCoords[i] == b.textureCoords[i])) return false;
    return true;
}
