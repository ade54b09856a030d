// The model file: header and version, the legacy (v1.x) record reader and
// writer, and the entry points that load and save models by path.
#include "model/VaModel.h"

#include "model/VaLegacyText.h"
#include "toolkit/VtCompStream.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <cstring>
#include <iostream>

static const char* const headerText = "Vek Graphic Model File";

// Body ids above this are refused: slots are allocated up to the id, so a
// damaged id must not decide the size of the body array.
static const int maxLegacyBodyId = 1000000;

bool VaReadModelHeader(std::istream& is, float* version)
{
    char line[80];
    if (!is.getline(line, sizeof line)) {
        VtGlobalError("Unable to read from file.");
        return false;
    }
    size_t n = std::strlen(line);
    // Files written on Windows end the line with "\r\n".
    if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
    if (n > std::strlen(headerText) || std::strncmp(line, headerText, n) != 0) {
        VtGlobalError("Invalid datafile type.");
        return false;
    }
    int c = is.get();
    if (c == std::char_traits<char>::eof()) {
        VtGlobalError("Unable to read version identifier.");
        return false;
    }
    if (c != 'v') {
        VtGlobalError("Version identifier not found.");
        return false;
    }
    double v;
    if (!(is >> v)) {
        VtGlobalError("Unable to read datafile version number.");
        return false;
    }
    if (v > 2 || v < 1) {
        VtGlobalErrorF("Unsupported datafile version %.2f. Application supports versions %.2f through %.2f.", v,
                              1.0, 2.0);
        return false;
    }
    if (version) *version = float(v);
    return true;
}

bool VaPeekModelFileVersion(const char* path, float* version)
{
    VtCompIFStream in;
    in.open(path, &vtMessages, std::ios::in);
    if (in.fail()) {
        VtGlobalErrorF("Unable to open '%s'.", path);
        in.close();
        return false;
    }
    bool ok = VaReadModelHeader(in, version);
    if (in.compressed) {
        char buffer[1024];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        }
    }
    in.close();
    return ok;
}

void VaModel::read(std::istream& is, const VtStr& directory, const VtStr& fileName)
{
    clear();
    float v;
    if (!VaReadModelHeader(is, &v)) {
        VtGlobalErrorF("File is not a valid %s.", headerText);
        return;
    }
    version = v;
    if (double(v) < 2) {
        readVersion1(is);
        if (vtMessages.topIsError()) clear();
        return;
    }
    if (!vaKeywordModelIO.read) {
        VtGlobalError("Keyword model files (v2.00) cannot be read: no keyword model reader is installed.");
        return;
    }
    vaKeywordModelIO.read(*this, is, directory, fileName);
    if (vtMessages.topIsError()) clear();
}

void VaModel::load(const char* path)
{
    VtCompIFStream in;
    in.open(path, &vtMessages, std::ios::in);
    if (vtMessages.topIsError()) {
        in.close();
        return;
    }
    if (in.fail()) {
        VtGlobalErrorF("Unable to open '%s'.", path);
        in.close();
        return;
    }
    VtStr dir = VtPathDirName(path);
    if (dir.isNull() || dir.length() == 0) dir = ".";
    read(in, dir, path);
    bool readError = vtMessages.topIsError();
    // A damaged compressed file must not pass as a smaller valid model: the
    // decompressor's status comes with close.
    bool closed = in.close();
    if (in.compressed && !closed && !readError) {
        clear();
        readError = true;
        if (!vtMessages.topIsError()) VtGlobalError("Unable to decompress file.");
    }
    if (readError) VtGlobalErrorF("Unable to read '%s'.", path);
}

// ---------------------------------------------------------------- reading

namespace {

struct LegacyReader {
    VaModel& model;
    std::istream& is;
    VaBody* highest;
    bool clearAtEnd;

    bool occupied(int id) const { return model.body(id) != nullptr; }
    bool knownMaterial(int id) const { return model.findMaterialById(id) != nullptr; }

    void readBody();
    void readMaterial();
    void readLightingModel();
    void readLight();
    void readBone();
    void readPolygon(bool flag);
    void readTexturedPolygon(bool flag);
    void readTMesh();
    void readTexturedTMesh();
    void readFlexiblePolygon();
    void readMuscle();
    bool flex2Valid(const VaPolygon& p);
    bool dispatch(char letter, bool prefix);

    // Reads one record into r; on a read error r is dropped, "Unable to read
    // <what> data." is pushed and the answer is null.
    template <class T> T* readRecord(T* r, const char* what)
    {
        r->read(is);
        if (!vtMessages.topIsError()) return r;
        delete r;
        VtGlobalErrorF("Unable to read %s data.", what);
        return nullptr;
    }

    // A drawn part must name a defined body and material; one that does not
    // is dropped with "<label> has an undefined body/material id (n)."
    template <class T> bool placed(T* p, const char* label)
    {
        if (!occupied(p->bodyId)) {
            VtGlobalErrorF("%s has an undefined body id (%d).", label, p->bodyId);
            delete p;
            return false;
        }
        if (!knownMaterial(p->materialId)) {
            VtGlobalErrorF("%s has an undefined material id (%d).", label, p->materialId);
            delete p;
            return false;
        }
        return true;
    }
};

void LegacyReader::readBody()
{
    VaSkipLine(is);
    VaBody* b = new VaBody;
    if (!readRecord(b, "body")) return;
    int id = b->id();
    if (id < 0 || id > maxLegacyBodyId) {
        delete b;
        VtGlobalErrorF("Body id %d is out of range.", id);
        VtGlobalError("Unable to read body data.");
        return;
    }
    VtDArray<VaBody*>& slots = model.bodyArray;
    if (id >= slots.count()) {
        int old = slots.count();
        int n = old + 50 > id ? old + 50 : id + 50;
        slots.setLength(n);
        for (int i = old; i < n; ++i) slots[i] = nullptr;
    }
    if (slots[id]) {
        delete b;
        VtGlobalErrorF("Duplicate body id %d.", id);
        return;
    }
    if (!b->name().isNull()) b->bodyName.replaceAll(" ", "_");
    if (id > highest->id()) highest = b;
    slots[id] = b;
}

void LegacyReader::readMaterial()
{
    VaMaterial* m = new VaMaterial;
    m->fileVersion = model.version;
    if (!readRecord(m, "material")) return;
    if (knownMaterial(m->id())) {
        VtGlobalErrorF("Duplicate material id %d.", m->id());
        delete m;
        return;
    }
    model.materialList.append(m);
}

void LegacyReader::readLightingModel()
{
    VaLightingModel* lm = new VaLightingModel;
    if (!readRecord(lm, "lighting model")) return;
    model.lightingModelList.append(lm);
}

void LegacyReader::readLight()
{
    VaLight* l = new VaLight;
    if (!readRecord(l, "light")) return;
    model.lightList.append(l);
}

void LegacyReader::readBone()
{
    VaBone* b = new VaBone;
    if (!readRecord(b, "bone")) return;
    if (!occupied(b->bodyId)) {
        VtGlobalErrorF("Bone has an unspecified body id (%d).", b->bodyId);
        delete b;
        return;
    }
    if (!knownMaterial(b->materialId)) {
        VtGlobalErrorF("Bone of body id (%d) uses an unspecified material id (%d).", b->bodyId, b->materialId);
        delete b;
        return;
    }
    model.boneList.push_back(b);
    model.body(b->bodyId)->addBone(b);
}

bool LegacyReader::flex2Valid(const VaPolygon& p)
{
    for (int i = 0; i < p.vertices().count(); ++i) {
        const VaVertex& v = p.vertices()[i];
        for (int j = 0; j < v.effects.count(); ++j) {
            const Va_VertexEffect* e = v.effects[j];
            if (!e || e->kind != VaFlex2EffectKind) continue;
            int id = static_cast<const VaVertexFlex2Effect*>(e)->bodyId;
            if (occupied(id)) continue;
            VtGlobalErrorF("Polygon has a flex2 vertex effect that references an undefined body. (%d)", id);
            clearAtEnd = true;
            return false;
        }
    }
    return true;
}

void LegacyReader::readPolygon(bool flag)
{
    VaPolygon* p = new VaPolygon;
    p->flag = flag ? 1 : 0;
    if (!readRecord(p, "polygon")) return;
    if (!placed(p, "Polygon")) return;
    if (!flex2Valid(*p)) {
        delete p;
        return;
    }
    model.polygonList.push_back(p);
    model.body(p->bodyId)->addPolygon(p);
}

void LegacyReader::readTexturedPolygon(bool flag)
{
    if (double(model.version) < 1.1) {
        VtGlobalErrorF("The datafile version (%.2f) does not supporttextured polygons.  Support for textured "
                              "polygons beganwith version 1.10.",
                              double(model.version));
        return;
    }
    VaTexturedPolygon* p = new VaTexturedPolygon;
    p->flag = flag ? 1 : 0;
    if (!readRecord(p, "textured polygon")) return;
    if (!placed(p, "Textured Polygon")) return;
    model.texturedPolygonList.push_back(p);
    model.body(p->bodyId)->addTexturedPolygon(p);
}

void LegacyReader::readTMesh()
{
    if (double(model.version) < 1.2) {
        VtGlobalErrorF("The datafile version (%.2f) does not supporttriangle meshes.  Support for triangle "
                              "meshes beganwith version 1.20.",
                              double(model.version));
        return;
    }
    VaTMesh* m = new VaTMesh;
    if (!readRecord(m, "triangle mesh")) return;
    if (!placed(m, "Triangle mesh")) return;
    model.tmeshList.push_back(m);
    model.body(m->bodyId)->addTMesh(m);
}

void LegacyReader::readTexturedTMesh()
{
    if (double(model.version) < 1.2) {
        VtGlobalErrorF("The datafile version (%.2f) does not supporttextured triangle meshes.  Support for "
                              "triangle meshes beganwith version 1.20.",
                              double(model.version));
        return;
    }
    VaTexturedTMesh* m = new VaTexturedTMesh;
    if (!readRecord(m, "textured triangle mesh")) return;
    if (!placed(m, "Textured triangle mesh")) return;
    model.texturedTMeshList.push_back(m);
    model.body(m->bodyId)->addTexturedTMesh(m);
}

void LegacyReader::readFlexiblePolygon()
{
    VaFlexiblePolygon* p = new VaFlexiblePolygon;
    if (!readRecord(p, "flexible polygon")) return;
    if (!placed(p, "Flexible Polygon")) return;
    model.flexiblePolygonList.push_back(p);
    model.body(p->bodyId)->addFlexiblePolygon(p);
}

void LegacyReader::readMuscle()
{
    VaMuscle* m = new VaMuscle;
    if (!readRecord(m, "muscle")) return;
    model.muscleList.push_back(m);
}

// Answers false when the record letter is one the reader does not know.
bool LegacyReader::dispatch(char letter, bool prefix)
{
    switch (letter) {
    case '#': VaSkipLine(is); break;
    case 'X': readBody(); break;
    case 'M': readMaterial(); break;
    case 'G': readLightingModel(); break;
    case 'I': readLight(); break;
    case 'B': readBone(); break;
    case 'F': readPolygon(prefix); break;
    case 'P': readTexturedPolygon(prefix); break;
    case 'T': readTMesh(); break;
    case 't': readTexturedTMesh(); break;
    case 'f': readFlexiblePolygon(); break;
    case 'm': readMuscle(); break;
    case 'S': break;
    case 'V': std::cerr << "Unsupported Obj type 'V'" << std::endl; break;
    default: VtGlobalErrorF("Unknown object type '%c'.", letter); return false;
    }
    return true;
}

// Reads the next character that is not white space; EOF at the end.
int nextNonBlank(std::istream& is)
{
    for (;;) {
        int c = is.get();
        if (c == std::char_traits<char>::eof() || !std::isspace(c)) return c;
    }
}

} // namespace

// The text of the last good object, cut after five lines.
static VtStr lastObjectText(const VaModel& model, char letter, const VaBody* highest)
{
    VtOSStream os;
    os.setf(std::ios::fixed, std::ios::floatfield);
    switch (letter) {
    case 'X': highest->write(os); break;
    case 'M': if (model.materialList.last()) (*model.materialList.last())->write(os); break;
    case 'G': if (model.lightingModelList.last()) (*model.lightingModelList.last())->write(os); break;
    case 'I': if (model.lightList.last()) (*model.lightList.last())->write(os); break;
    case 'B': if (!model.boneList.empty()) model.boneList.back()->write(os); break;
    case 'F': if (!model.polygonList.empty()) model.polygonList.back()->write(os); break;
    case 'P': if (!model.texturedPolygonList.empty()) model.texturedPolygonList.back()->write(os); break;
    case 'T': if (!model.tmeshList.empty()) model.tmeshList.back()->write(os); break;
    case 't': if (!model.texturedTMeshList.empty()) model.texturedTMeshList.back()->write(os); break;
    case 'f': if (!model.flexiblePolygonList.empty()) model.flexiblePolygonList.back()->write(os); break;
    case 'm': if (!model.muscleList.empty()) model.muscleList.back()->write(os); break;
    default: break;
    }
    VtStr text = os.toStr();
    if (text.isNull()) return VtStr("");
    int lines = 0;
    for (int i = 0; i < text.length(); ++i) {
        if (text.c_str()[i] != '\n' || ++lines < 5) continue;
        if (i + 1 < text.length()) {
            VtStr cut = text.left(i + 1);
            cut.append("(subsequent lines omitted)\n");
            return cut;
        }
        break;
    }
    return text;
}

// Every body from slot 1 on must name an occupied parent slot other than its
// own, and its chain of parents must reach slot 0 (no cycles). The direct
// parents are all checked before any chain is walked, so that a walk never
// steps into an empty or missing slot.
static bool checkParents(const VaModel& model, bool report)
{
    int n = model.bodyArray.count();
    for (int i = 1; i < n; ++i) {
        const VaBody* b = model.bodyArray[i];
        if (!b) continue;
        int p = b->parentId();
        if (p < 0 || p >= n || p == i || !model.bodyArray[p]) {
            if (report) VtGlobalErrorF("Could not find parent body %d for child body %d.", p, i);
            return false;
        }
    }
    for (int i = 1; i < n; ++i) {
        if (!model.bodyArray[i]) continue;
        int at = i;
        for (int steps = 0; at != 0; ++steps) {
            if (steps > n) {
                if (report)
                    VtGlobalErrorF("Body %d does not descend from the reference body: its parents form a cycle.",
                                      i);
                return false;
            }
            at = model.bodyArray[at]->parentId();
        }
    }
    return true;
}

void VaModel::readVersion1(std::istream& is)
{
    VaBody* root = new VaBody;
    root->setId(0);
    root->setName("ReferenceSystemZero");
    root->setParentId(-1);
    root->setTransformation(VtCoordSystemIdentity);
    bodyArray.setLength(50);
    for (int i = 0; i < 50; ++i) bodyArray[i] = nullptr;
    bodyArray[0] = root;
    LegacyReader r{*this, is, root, false};
    char last = 0;
    int records = 0;
    for (;;) {
        int c = nextNonBlank(is);
        bool prefix = false;
        if (c == 'S') {
            prefix = true;
            c = nextNonBlank(is);
        }
        if (c == std::char_traits<char>::eof()) {
            if (is.bad()) {
                VtGlobalError("Error reading file.");
                return;
            }
            break;
        }
        char letter = char(c);
        r.dispatch(letter, prefix);
        if (vtMessages.topIsError()) {
            if (!last) {
                VtGlobalError("Unable to read first object from file.");
            } else {
                VtMessageStack saved = vtMessages;
                vtMessages.clear();
                VtStr text = lastObjectText(*this, last, r.highest);
                vtMessages = saved;
                vtMessages.appendLineF("\nThe last successfully read object was:\n%s", text.c_str());
            }
            break;
        }
        if (++records % 40 == 0 && VtCheckCancel()) {
            r.clearAtEnd = true;
            break;
        }
        last = letter;
    }
    int keep = r.highest->id() + 1;
    bodyArray.setCount(keep);
    // After a record error the caller clears the model; the error it
    // reports stays the newest message.
    if (!checkParents(*this, !vtMessages.topIsError())) {
        clear();
        return;
    }
    linkBodies();
    if (r.clearAtEnd) clear();
}

// ---------------------------------------------------------------- writing

// Depth first, each body before its children, children in order. Kept
// iterative and visiting each body once, so a deep or damaged tree can
// neither exhaust the stack nor loop.
void VaModel::writeBodyTree(std::ostream& os, const VaBody* root) const
{
    std::vector<const VaBody*> pending;
    std::set<const VaBody*> written;
    for (int i = root->numChildren() - 1; i >= 0; --i) pending.push_back(root->childBody(i));
    while (!pending.empty()) {
        const VaBody* b = pending.back();
        pending.pop_back();
        if (!b || !written.insert(b).second) continue;
        b->write(os);
        if (vtMessages.topIsError()) return VtGlobalError("Unable to write body.");
        for (int i = b->numChildren() - 1; i >= 0; --i) pending.push_back(b->childBody(i));
    }
}

template <class T>
static bool writeAll(std::ostream& os, const std::vector<T*>& list, const char* failure)
{
    for (const T* e : list) {
        if (!e) continue;
        e->write(os);
        if (vtMessages.topIsError()) {
            VtGlobalError(failure);
            return false;
        }
    }
    return true;
}

template <class T>
static bool writeAllOf(std::ostream& os, const VtList<T*>& list, const char* failure)
{
    VtListReadIterator<T*> it(list);
    while (!it.atEnd()) {
        const T* e = *it.next();
        if (!e) continue;
        e->write(os);
        if (vtMessages.topIsError()) {
            VtGlobalError(failure);
            return false;
        }
    }
    return true;
}

void VaModel::write(std::ostream& os) const
{
    os << headerText << "\n";
    os.flush();
    if (os.fail()) return VtGlobalError("Unable to write header id.");
    os << "v";
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::left, std::ios::adjustfield);
    std::streamsize old = os.precision(2);
    os << 1.3 << "\n";
    os.precision(old);
    if (os.fail()) return VtGlobalError("Unable to write header version.");
    const VaBody* root = body(0);
    if (!root) return VtGlobalError("Unable to write body.");
    vaSkippedLegacyEffects = 0;
    writeBodyTree(os, root);
    if (vtMessages.topIsError()) return;
    if (!writeAllOf(os, materialList, "Unable to write material.")) return;
    if (!writeAllOf(os, lightingModelList, "Unable to write lighting model.")) return;
    if (!writeAllOf(os, lightList, "Unable to write light.")) return;
    if (!writeAll(os, boneList, "Unable to write bone data.")) return;
    if (!writeAll(os, tmeshList, "Unable to write triangle mesh.")) return;
    if (!writeAll(os, texturedTMeshList, "Unable to write textured triangle mesh.")) return;
    if (!writeAll(os, polygonList, "Unable to write polygon.")) return;
    if (!writeAll(os, texturedPolygonList, "Unable to write textured polygon.")) return;
    if (!writeAll(os, flexiblePolygonList, "Unable to write flexible polygon.")) return;
    if (!writeAll(os, muscleList, "Unable to write muscle.")) return;
    if (vaSkippedLegacyEffects > 0)
        VtGlobalWarningF("%d blend vertex effects were left out: the legacy model format cannot store them.",
                                vaSkippedLegacyEffects);
}

void VaModel::saveVersion1(const char* path) const
{
    VtCompOFStream out;
    out.open(path, &vtMessages, std::ios::out);
    if (out.fail() || vtMessages.topIsError()) {
        VtGlobalErrorF("Unable to open '%s'.", path);
        out.close();
        return;
    }
    write(out);
    bool failed = vtMessages.topIsError();
    if (!out.close()) failed = true;
    if (failed) VtGlobalErrorF("Unable to write '%s'.", path);
}

void VaModel::saveVersion2(const char* path) const
{
    if (!vaKeywordModelIO.save) {
        VtGlobalError("No keyword model writer is installed.");
        VtGlobalError("Unable to convert to vek format v2.0.");
        return;
    }
    vaKeywordModelIO.save(*this, path);
}

void VaReadBodyHierarchy(VaBodyHierarchy& hierarchy, std::istream& is)
{
    VaModel model;
    model.read(is, VtModelDirectory());
    if (!vtMessages.topIsError()) model.copyBodyObjs(hierarchy);
}

void VaLoadBodyHierarchy(VaBodyHierarchy& hierarchy, const char* path)
{
    VaModel model;
    model.load(path);
    if (!vtMessages.topIsError()) model.copyBodyObjs(hierarchy);
}
