// The model file: header and version, the legacy (v1.x) record reader and
// writer, and the entry points that load and save models by path.
#include "model/VaModel.h"

#include "model/VaLegacyText.h"
#include "model/VaNonFinite.h"
#include "model/VaSaveFileDetail.h"
#include "toolkit/VtCompStream.h"
#include "toolkit/VtDataFileHeader.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <set>

// Shared by the header check, the writer and the error text, so what write() puts on the first
// line is what the reader looks for.
static const char* const headerText = "Vek Graphic Model File";

// Body ids above this are refused: slots are allocated up to the id, so a
// damaged id must not decide the size of the body array.
static const int maxLegacyBodyId = 1000000;

// The first line may be the kind or a beginning of it; the 'v' must follow
// the newline directly; versions 1.00 through 2.00 are read. The stream is
// left just after the number.
bool VaReadModelHeader(std::istream& is, float* version)
{
    // The 2.0 given here is the upper end of the accepted versions; minVersion below sets the
    // lower end.
    VtDatafileHeaderRules rules = VtCheckedMarkHeaderRules(headerText, 2.0);
    rules.stripCarriageReturn = true;
    rules.kindMatch = VtHeaderKindMatch::lineStartsKind;
    rules.skipBlanksBeforeMark = false;
    rules.versionRule = VtHeaderVersionRule::range;
    rules.minVersion = 1.0;
    double v = 0;
    if (!VtReadDatafileHeader(is, rules, nullptr, &v)) return false;
    // Callers may pass null when they need just the yes or no. The number is narrowed to float
    // here, which matters to the comparisons in supports().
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
    // The answer is settled by the header alone; nothing below changes it.
    bool ok = VaReadModelHeader(in, version);
    if (in.compressed) {
        char buffer[1024];
        // A compressed stream is read to its end before it is closed. The last short read fails
        // but leaves gcount() above 0, so one more round is made, and that one stops the loop.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        }
    }
    in.close();
    return ok;
}

void VaModel::read(std::istream& is, const VtStr& directory, const VtStr& fileName)
{
    // Whatever the model held is gone from here on, even when the header then turns out to be
    // wrong.
    clear();
    float v;
    if (!VaReadModelHeader(is, &v)) {
        VtGlobalErrorF("File is not a valid %s.", headerText);
        return;
    }
    // Stored before any record is read, because readMaterial() and supports() both consult the
    // model's version.
    version = v;
    // Versions from 1.00 up to but not including 2.00 take the legacy reader; exactly 2.00 goes to
    // the installed keyword reader. On either path an error on top of the stack empties the model,
    // so no half-read model is left behind.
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
    // Errors that open() pushed itself are left as they are; the message further down serves a
    // stream that failed without one.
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
    // A path with no directory part, such as a bare file name, is read relative to the current
    // directory.
    if (dir.isNull() || dir.length() == 0) dir = ".";
    read(in, dir, path);
    // Taken before close(), which may push an error of its own; the test below has to tell a read
    // error from a decompression error.
    bool readError = vtMessages.topIsError();
    // A damaged compressed file must not pass as a smaller valid model: the
    // decompressor's status comes with close.
    bool closed = in.close();
    // The records parsed well, but the data behind them was cut short or damaged, so the model is
    // dropped. The general message is pushed just when close() left no error on top.
    if (in.compressed && !closed && !readError) {
        clear();
        readError = true;
        if (!vtMessages.topIsError()) VtGlobalError("Unable to decompress file.");
    }
    // Pushed last, so the newest message names the file and the older ones beneath it give the
    // cause.
    if (readError) VtGlobalErrorF("Unable to read '%s'.", path);
}

// ---------------------------------------------------------------- reading

namespace {

// Working state for one pass over the records of a legacy file. Each read method builds its record
// in a unique_ptr and gives it to the model after its checks, so a refused record is freed on
// return. readVersion1() fills the fields by position, so their order matters. highest is the body
// with the largest id so far and decides the final length of the body array; clearAtEnd asks for
// the model to be emptied once the pass is over.
struct LegacyReader {
    VaModel& model;
    std::istream& is;
    VaBody* highest;
    bool clearAtEnd;

    // Looks at what has been read so far, so a part has to come later in the file than the body
    // and the material it names.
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

    // Reads one record into r; on a read error "Unable to read <what> data."
    // is pushed and the answer is false (the caller drops the record).
    template <class T> bool readRecord(T& r, const char* what)
    {
        // Success is judged by the top of vtMessages and not by the stream. That works because
        // readVersion1() stops at the first error, so no old error is on top when a record starts.
        r.read(is);
        if (!vtMessages.topIsError()) return true;
        VtGlobalErrorF("Unable to read %s data.", what);
        return false;
    }

    // A drawn part must name a defined body and material; one that does not
    // is refused with "<label> has an undefined body/material id (n)."
    template <class T> bool placed(const T& p, const char* label)
    {
        if (!occupied(p.bodyId)) {
            VtGlobalErrorF("%s has an undefined body id (%d).", label, p.bodyId);
            return false;
        }
        if (!knownMaterial(p.materialId)) {
            VtGlobalErrorF("%s has an undefined material id (%d).", label, p.materialId);
            return false;
        }
        return true;
    }

    // The model's list owns the part; its body lists it too.
    template <class T> void handOver(std::unique_ptr<T> p, std::vector<T*>& list, void (VaBody::*add)(T*))
    {
        // The body is looked up without a null test: callers must have checked the body id first,
        // through placed() or occupied().
        T* part = p.release();
        list.push_back(part);
        (model.body(part->bodyId)->*add)(part);
    }

    // A part kind that came with a later file version is refused in older
    // files.
    bool supports(double since, const char* kind, const char* family) const
    {
        // The version is a float widened to double. 1.1 and 1.2 round slightly up as floats (1.1
        // becomes about 1.10000002), so a v1.10 file passes the test for 1.1. A value that rounds
        // down, such as 1.3 (about 1.29999995), would fail against its own double, so check the
        // rounding before adding a new limit.
        if (double(model.version) >= since) return true;
        VtGlobalErrorF("The datafile version (%.2f) does not support%s.  Support for %s beganwith version %.2f.",
                       double(model.version), kind, family, since);
        return false;
    }

    // The drawn parts without checks of their own: read, placed, handed over.
    template <class T>
    void readPart(std::unique_ptr<T> p, const char* what, const char* label, std::vector<T*>& list,
                  void (VaBody::*add)(T*))
    {
        // The order matters: the ids that placed() tests are filled in by the read. On failure p
        // goes out of scope and the part is deleted.
        if (!readRecord(*p, what) || !placed(*p, label)) return;
        handOver(std::move(p), list, add);
    }
};

void LegacyReader::readBody()
{
    // Drops what is left of the line with the record letter, so the body's own reader starts on
    // the next line.
    VaSkipLine(is);
    std::unique_ptr<VaBody> b(new VaBody);
    if (!readRecord(*b, "body")) return;
    int id = b->id();
    // Tested before the array is touched, since the id decides how far it grows. The second
    // message gives this refusal the same newest text as a failed read.
    if (id < 0 || id > maxLegacyBodyId) {
        VtGlobalErrorF("Body id %d is out of range.", id);
        VtGlobalError("Unable to read body data.");
        return;
    }
    VtDArray<VaBody*>& slots = model.bodyArray;
    if (id >= slots.count()) {
        int old = slots.count();
        // Grows by at least 50 slots and always past the id. With 50 slots, id 60 gives 100 slots;
        // id 100 is not below 100, so it gives 150.
        int n = old + 50 > id ? old + 50 : id + 50;
        slots.setLength(n);
        // New slots are set to null by hand because a null slot is what marks an id as free, here
        // and in occupied().
        for (int i = old; i < n; ++i) slots[i] = nullptr;
    }
    // Slot 0 already holds the reference body, so a body record with id 0 is refused as a
    // duplicate too.
    if (slots[id]) {
        VtGlobalErrorF("Duplicate body id %d.", id);
        return;
    }
    // A name such as "left arm" is kept as "left_arm".
    if (!b->name().isNull()) b->bodyName.replaceAll(" ", "_");
    // Must come before release(), after which b.get() would be null. The pointer stays good
    // because the slot takes over the same object.
    if (id > highest->id()) highest = b.get();
    slots[id] = b.release();
}

void LegacyReader::readMaterial()
{
    std::unique_ptr<VaMaterial> m(new VaMaterial);
    // Set before the read so that the material's reader can already see which file version it is
    // in.
    m->fileVersion = model.version;
    if (!readRecord(*m, "material")) return;
    // Parts refer to materials by id, so a second one with the same id is refused and freed here.
    if (knownMaterial(m->id())) {
        VtGlobalErrorF("Duplicate material id %d.", m->id());
        return;
    }
    model.materialList.append(m.release());
}

void LegacyReader::readLightingModel()
{
    std::unique_ptr<VaLightingModel> lm(new VaLightingModel);
    // Ids are not compared with earlier ones: lighting models, like lights, are appended in file
    // order even when an id repeats.
    if (!readRecord(*lm, "lighting model")) return;
    model.lightingModelList.append(lm.release());
}

void LegacyReader::readLight()
{
    std::unique_ptr<VaLight> l(new VaLight);
    if (!readRecord(*l, "light")) return;
    model.lightList.append(l.release());
}

void LegacyReader::readBone()
{
    std::unique_ptr<VaBone> b(new VaBone);
    if (!readRecord(*b, "bone")) return;
    // The same two checks as placed(), spelled out because the messages differ: the one for the
    // material also names the bone's body.
    if (!occupied(b->bodyId)) {
        VtGlobalErrorF("Bone has an unspecified body id (%d).", b->bodyId);
        return;
    }
    if (!knownMaterial(b->materialId)) {
        VtGlobalErrorF("Bone of body id (%d) uses an unspecified material id (%d).", b->bodyId, b->materialId);
        return;
    }
    handOver(std::move(b), model.boneList, &VaBody::addBone);
}

// Checks the second body named by each flex2 effect, which placed() knows nothing of. Null entries
// and other effect kinds are passed over, and a polygon without such effects is valid. Like the
// other checks it sees just the bodies read so far.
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
            // Besides the error pushed above, this makes readVersion1() empty the model itself
            // after linking.
            clearAtEnd = true;
            return false;
        }
    }
    return true;
}

void LegacyReader::readPolygon(bool flag)
{
    std::unique_ptr<VaPolygon> p(new VaPolygon);
    // The flag is 1 when an 'S' stood before the record letter, as in "S F".
    p->flag = flag ? 1 : 0;
    // The checks run from left to right and stop at the first failure, so one bad polygon is
    // reported for one reason.
    if (!readRecord(*p, "polygon") || !placed(*p, "Polygon") || !flex2Valid(*p)) return;
    handOver(std::move(p), model.polygonList, &VaBody::addPolygon);
}

void LegacyReader::readTexturedPolygon(bool flag)
{
    // Refused before any of the record is read. The error ends the record loop, so the unread text
    // is not taken for further records.
    if (!supports(1.1, "textured polygons", "textured polygons")) return;
    std::unique_ptr<VaTexturedPolygon> p(new VaTexturedPolygon);
    p->flag = flag ? 1 : 0;
    readPart(std::move(p), "textured polygon", "Textured Polygon", model.texturedPolygonList,
             &VaBody::addTexturedPolygon);
}

void LegacyReader::readTMesh()
{
    if (!supports(1.2, "triangle meshes", "triangle meshes")) return;
    readPart(std::make_unique<VaTMesh>(), "triangle mesh", "Triangle mesh", model.tmeshList, &VaBody::addTMesh);
}

void LegacyReader::readTexturedTMesh()
{
    // The two texts differ on purpose: the first names what was found, the second the wider family
    // that came with version 1.2.
    if (!supports(1.2, "textured triangle meshes", "triangle meshes")) return;
    readPart(std::make_unique<VaTexturedTMesh>(), "textured triangle mesh", "Textured triangle mesh",
             model.texturedTMeshList, &VaBody::addTexturedTMesh);
}

void LegacyReader::readFlexiblePolygon()
{
    readPart(std::make_unique<VaFlexiblePolygon>(), "flexible polygon", "Flexible Polygon", model.flexiblePolygonList,
             &VaBody::addFlexiblePolygon);
}

void LegacyReader::readMuscle()
{
    std::unique_ptr<VaMuscle> m(new VaMuscle);
    // A muscle is owned by the model's list alone. It is not checked against bodies or materials
    // and is not added to a body.
    if (!readRecord(*m, "muscle")) return;
    model.muscleList.push_back(m.release());
}

// Answers false when the record letter is one the reader does not know.
bool LegacyReader::dispatch(char letter, bool prefix)
{
    // Case matters: 'T' and 't', 'F' and 'f', 'M' and 'm' are different records. The prefix is
    // passed to the two polygon kinds and ignored by the rest. 'S' arrives here just when two
    // stand in a row: "S S F" uses up both and then reads F without the flag. 'V' prints a notice
    // but pushes no error, so reading goes on.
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
        // Kept as an int so that end of file stays distinct from every character. get() gives
        // characters as unsigned values, which is the range std::isspace accepts.
        int c = is.get();
        if (c == std::char_traits<char>::eof() || !std::isspace(c)) return c;
    }
}

} // namespace

// The text of the last good object, cut after five lines.
static VtStr lastObjectText(const VaModel& model, char letter, const VaBody* highest)
{
    // The text is made by running the record's own write() into a string, so it looks as it would
    // in a saved file and not necessarily as it stood in the one being read.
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
    // Letters that store nothing, such as '#' or 'V', leave the text empty.
    default: break;
    }
    VtStr text = os.toStr();
    if (text.isNull()) return VtStr("");
    int lines = 0;
    for (int i = 0; i < text.length(); ++i) {
        // Moves on until the fifth newline. A record of seven lines is cut to five plus the note;
        // one of exactly five has nothing after that newline and is returned whole.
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
    // Slot 0 is left out because the reference body has parent -1. Empty slots are gaps between
    // ids and are allowed.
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
            // A chain without a cycle reaches slot 0 in fewer than n steps, so going past n proves
            // a loop. With three slots and bodies 1 and 2 naming each other, the direct check
            // passes both, and this test stops the walk from body 1 at step 4.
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

// Expects an emptied model whose version is already set. Reads records until the end, an error or
// a cancel, then trims the body array, checks the parents and links the bodies. Parents are
// checked at the end because a child may come before its parent in the file.
void VaModel::readVersion1(std::istream& is)
{
    // Legacy files do not carry this body. It is made here as the root that every chain of parents
    // must reach.
    std::unique_ptr<VaBody> reference(new VaBody);
    reference->setId(0);
    reference->setName("ReferenceSystemZero");
    reference->setParentId(-1);
    reference->setTransformation(VtCoordSystemIdentity);
    bodyArray.setLength(50);
    // The readers take a non-null slot for a defined body, so the fresh slots must be null before
    // the first record.
    for (int i = 0; i < 50; ++i) bodyArray[i] = nullptr;
    bodyArray[0] = reference.release();
    LegacyReader r{*this, is, bodyArray[0], false};
    char last = 0;
    int records = 0;
    for (;;) {
        int c = nextNonBlank(is);
        bool prefix = false;
        // White space between the prefix and its letter does not matter: "SF" and "S F" read
        // alike. A lone 'S' at the end of the text counts as a normal end.
        if (c == 'S') {
            prefix = true;
            c = nextNonBlank(is);
        }
        if (c == std::char_traits<char>::eof()) {
            // A failing device is told apart from a plain end of file. Returning before the bodies
            // are linked is enough, since read() clears the model when an error is on top.
            if (is.bad()) {
                VtGlobalError("Error reading file.");
                return;
            }
            break;
        }
        char letter = char(c);
        // The answer is not needed: an unknown letter also pushes an error, which the next test
        // sees.
        r.dispatch(letter, prefix);
        if (vtMessages.topIsError()) {
            // Still 0 when the very first record failed, so there is no good object to show.
            if (!last) {
                VtGlobalError("Unable to read first object from file.");
            } else {
                // The stack is set aside while the last object is written out. The writers test
                // its top: with the old error still there, a flexible polygon, for one, would stop
                // after its first vertex. Putting the copy back also drops anything pushed
                // meanwhile.
                VtMessageStack saved = vtMessages;
                vtMessages.clear();
                VtStr text = lastObjectText(*this, last, r.highest);
                vtMessages = saved;
                vtMessages.appendLineF("\nThe last successfully read object was:\n%s", text.c_str());
            }
            break;
        }
        // Cancelling is looked for once every 40 records. It pushes no error here, so clearAtEnd
        // is what empties the model.
        if (++records % 40 == 0 && VtCheckCancel()) {
            r.clearAtEnd = true;
            break;
        }
        // Reached just after a good record, so it names the last success and not the record that
        // failed.
        last = letter;
    }
    // With 7 as the highest id, 8 slots are kept; with no body records, just the reference body's.
    // Gaps below the highest id stay as null slots.
    int keep = r.highest->id() + 1;
    bodyArray.setCount(keep);
    // After a record error the caller clears the model; the error it
    // reports stays the newest message.
    if (!checkParents(*this, !vtMessages.topIsError())) {
        clear();
        return;
    }
    // Comes after the trimming and the parent check, so the links are built over a body array
    // whose chains are known to end at slot 0.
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
    // The root itself is not written: the reader makes its own and refuses a body with id 0.
    // Children are pushed last to first because the stack gives back the newest entry. With
    // children A and B, A comes off first, and its own children then go on top of B, so the whole
    // branch of A is written before B.
    for (int i = root->numChildren() - 1; i >= 0; --i) pending.push_back(root->childBody(i));
    while (!pending.empty()) {
        const VaBody* b = pending.back();
        pending.pop_back();
        // Insert answers false in second for a body that was written before; that is what stops a
        // loop or a shared child from being written again.
        if (!b || !written.insert(b).second) continue;
        b->write(os);
        if (vtMessages.topIsError()) return VtGlobalError("Unable to write body.");
        for (int i = b->numChildren() - 1; i >= 0; --i) pending.push_back(b->childBody(i));
    }
}

// Writes one record (none for a null entry); false, with failure pushed,
// when the write failed.
template <class T>
static bool writeRecord(std::ostream& os, const T* e, const char* failure)
{
    if (!e) return true;
    // Failure is judged by the top of the message stack, so an error that was there beforehand
    // would count against this record.
    e->write(os);
    if (!vtMessages.topIsError()) return true;
    VtGlobalError(failure);
    return false;
}

// For the parts kept in vectors; stops at the first failed record, leaving the earlier ones in the
// stream.
template <class T>
static bool writeAll(std::ostream& os, const std::vector<T*>& list, const char* failure)
{
    for (const T* e : list)
        if (!writeRecord(os, e, failure)) return false;
    return true;
}

// The same for the kinds kept in a VtList, which is walked with its read iterator.
template <class T>
static bool writeAllOf(std::ostream& os, const VtList<T*>& list, const char* failure)
{
    VtListReadIterator<T*> it(list);
    while (!it.atEnd())
        if (!writeRecord(os, static_cast<const T*>(*it.next()), failure)) return false;
    return true;
}

// ---------------------------------------------------------------- numbers

namespace {

// Finds the first number a record would write that is not finite: the
// legacy reader takes no nan or inf back, so such a model is not written.
class LegacyNumbers {
public:
    // False, with the error naming the item and the record's write error,
    // at the first number that is not finite.
    bool check(const VaModel& model);

private:
    // Remembers the offending value in bad, because the message is pushed later by a caller that
    // knows which item it belongs to.
    bool values(const float* v, int n)
    {
        int i = VaFirstNonFinite(v, n);
        if (i >= 0) bad = v[i];
        return i < 0;
    }
    bool vertex(const VaVertex& v);
    bool attributes(const VtList<Va_LightAttr*>& list, const std::set<int>& written);
    // Answers false in every case so that callers can return it directly. The value goes on the
    // stack first and the write failure on top of it.
    bool refuse(const VtStr& item, const char* failure)
    {
        VaPushNonFiniteValue(nullptr, bad, item);
        VtGlobalError(failure);
        return false;
    }
    // The vertices of an element, each after its texture coordinates (s, t)
    // when coords is given; failure names the element.
    template <class Coords>
    bool element(const VtArray<VaVertex>& vertices, Coords coords, const char* kind, int number, int bodyId,
                 const char* failure);
    // Has a meaning just after one of the checks has answered false.
    float bad = 0;
};

// Pushes no message itself; element() and check() name the vertex when it answers false.
bool LegacyNumbers::vertex(const VaVertex& v)
{
    if (!values(v.xPtr(), 3)) return false;
    for (int i = 0; i < v.effects.count(); ++i) {
        const Va_VertexEffect* e = v.effects[i];
        if (!e) continue;
        // The kind decides which class the effect is cast to, so the two must agree. Separate
        // fields are gathered into one array because values() takes a run of floats.
        if (e->kind == VaMorphEffectKind) {
            const VaVertexMorphL1V2Effect* m = static_cast<const VaVertexMorphL1V2Effect*>(e);
            const float f[5] = {m->op.x, m->op.y, m->op.z, m->lv, m->uv};
            if (!values(f, 5)) return false;
        } else if (e->kind == VaBulgeEffectKind) {
            const VaVertexBulgeEffect* b = static_cast<const VaVertexBulgeEffect*>(e);
            const float f[8] = {b->bo.x, b->bo.y, b->bo.z, b->bc.x, b->bc.y, b->bc.z, b->br, b->fv};
            if (!values(f, 8)) return false;
        } else if (e->kind == VaFlexEffectKind) {
            if (!values(&static_cast<const VaVertexFlexEffect*>(e)->weight, 1)) return false;
        } else if (e->kind == VaFlex2EffectKind) {
            if (!values(&static_cast<const VaVertexFlex2Effect*>(e)->weightValue, 1)) return false;
        }  // blends have no legacy record and are not written
    }
    return true;
}

bool LegacyNumbers::attributes(const VtList<Va_LightAttr*>& list, const std::set<int>& written)
{
    VtListReadIterator<Va_LightAttr*> it(list);
    while (!it.atEnd()) {
        const Va_LightAttr* a = *it.next();
        // Kinds that are not in the set are passed over, so a bad number in an attribute the
        // record does not write does not block the save.
        if (!a || !written.count(a->kind)) continue;
        float buffer[8];
        float* end = a->pack(buffer);
        // pack() answers the end of what it filled, and the first entry is not tested. If it
        // returns buffer + 4, the three floats buffer[1] to buffer[3] are checked. An attribute
        // must pack into at most eight floats.
        if (!values(buffer + 1, int(end - buffer) - 1)) return false;
    }
    return true;
}

template <class Coords>
bool LegacyNumbers::element(const VtArray<VaVertex>& vertices, Coords coords, const char* kind, int number, int bodyId,
                            const char* failure)
{
    for (int i = 0; i < vertices.count(); ++i) {
        float st[2] = {0, 0};
        // coords answers false when the vertex has no texture coordinates, and then just the
        // vertex is checked. Passing it as a function lets meshes and polygons, which store
        // coordinates differently, share this loop.
        if (coords(i, st) && !values(st, 2))
            return refuse(
                VtStr().format("the texture coordinates of vertex %d of %s %d of body %d", i + 1, kind, number, bodyId),
                failure);
        if (!vertex(vertices[i]))
            return refuse(VtStr().format("vertex %d of %s %d of body %d", i + 1, kind, number, bodyId), failure);
    }
    return true;
}

// Goes through the model in the order write() uses, so the error names the first item in that
// order. Null entries are skipped, as they are in writing.
bool LegacyNumbers::check(const VaModel& model)
{
    // Starts at 1 because the reference body is not written.
    for (int i = 1; i < model.bodyArray.count(); ++i) {
        const VaBody* b = model.bodyArray[i];
        if (!b) continue;
        // Four rows of three numbers, twelve in all; what lies beyond the first three columns is
        // not looked at.
        for (int r = 0; r < 4; ++r)
            if (!values(b->transform.m[r], 3))
                return refuse(
                    VtStr().format("the transformation of body \"%s\"", b->name().isNull() ? "" : b->name().c_str()),
                    "Unable to write body.");
    }
    VtListReadIterator<VaMaterial*> materials(model.materialList);
    while (!materials.atEnd()) {
        const VaMaterial* m = *materials.next();
        if (!m) continue;
        VtListReadIterator<Va_MatAttr*> it(m->attributes);
        while (!it.atEnd()) {
            const Va_MatAttr* a = *it.next();
            if (!a) continue;
            float buffer[8];
            float* end = a->pack(buffer);
            if (!values(buffer + 1, int(end - buffer) - 1))
                return refuse(VtStr().format("material %d", m->materialId), "Unable to write material.");
        }
    }
    // Ambient is in both this set and the one for lights; the other kinds belong to one of the
    // two.
    static const std::set<int> modelKinds = {VaLightAmbientKind, VaLightAttenuationKind, VaLightLocalViewerKind};
    VtListReadIterator<VaLightingModel*> lightingModels(model.lightingModelList);
    while (!lightingModels.atEnd()) {
        const VaLightingModel* l = *lightingModels.next();
        if (l && !attributes(l->attributes, modelKinds))
            return refuse(VtStr().format("lighting model %d", l->id), "Unable to write lighting model.");
    }
    static const std::set<int> lightKinds = {VaLightDiffuseKind, VaLightAmbientKind, VaLightPositionKind,
                                             VaLightSpotDirectionKind, VaLightSpotLightKind};
    VtListReadIterator<VaLight*> lights(model.lightList);
    while (!lights.atEnd()) {
        const VaLight* l = *lights.next();
        if (l && !attributes(l->attributes, lightKinds))
            return refuse(VtStr().format("light %d", l->id), "Unable to write light.");
    }
    for (size_t k = 0; k < model.boneList.size(); ++k) {
        const VaBone* b = model.boneList[k];
        if (!b) continue;
        const float ends[6] = {b->first.x, b->first.y, b->first.z, b->second.x, b->second.y, b->second.z};
        if (!values(ends, 6))
            return refuse(VtStr().format("bone %d of body %d", int(k) + 1, b->bodyId), "Unable to write bone data.");
    }
    // Stands in for the elements that have no texture coordinates.
    auto none = [](int, float*) { return false; };
    for (size_t k = 0; k < model.tmeshList.size(); ++k) {
        const VaTMesh* t = model.tmeshList[k];
        if (t &&
            !element(t->vertexArray, none, "triangle mesh", int(k) + 1, t->bodyId, "Unable to write triangle mesh."))
            return false;
    }
    for (size_t k = 0; k < model.texturedTMeshList.size(); ++k) {
        const VaTexturedTMesh* t = model.texturedTMeshList[k];
        if (!t) continue;
        auto coords = [t](int i, float* st) {
            // The whole mesh either has coordinates or has none. When it has them there must be
            // one for each vertex, since the index is not checked against a length.
            if (!t->textureCoords) return false;
            st[0] = t->textureCoords[i].s;
            st[1] = t->textureCoords[i].t;
            return true;
        };
        if (!element(t->vertexArray, coords, "textured triangle mesh", int(k) + 1, t->bodyId,
                     "Unable to write textured triangle mesh."))
            return false;
    }
    for (size_t k = 0; k < model.polygonList.size(); ++k) {
        const VaPolygon* p = model.polygonList[k];
        if (p && !element(p->vertexArray, none, "polygon", int(k) + 1, p->bodyId, "Unable to write polygon."))
            return false;
    }
    for (size_t k = 0; k < model.texturedPolygonList.size(); ++k) {
        const VaTexturedPolygon* p = model.texturedPolygonList[k];
        if (!p) continue;
        auto coords = [p](int i, float* st) {
            // Here the coordinates have a count of their own, so vertices beyond it are checked
            // without any.
            if (i >= p->textureCoords.count()) return false;
            st[0] = p->textureCoords[i].s;
            st[1] = p->textureCoords[i].t;
            return true;
        };
        if (!element(p->vertexArray, coords, "textured polygon", int(k) + 1, p->bodyId,
                     "Unable to write textured polygon."))
            return false;
    }
    for (size_t k = 0; k < model.flexiblePolygonList.size(); ++k) {
        const VaFlexiblePolygon* p = model.flexiblePolygonList[k];
        if (!p) continue;
        // Has its own loop because element() takes an array of plain vertices, while this part
        // keeps flexible ones.
        for (int i = 0; i < p->vertexArray.count(); ++i)
            if (!vertex(p->vertexArray[i]))
                return refuse(
                    VtStr().format("vertex %d of flexible polygon %d of body %d", i + 1, int(k) + 1, p->bodyId),
                    "Unable to write flexible polygon.");
    }
    return true;
}

}  // namespace

void VaModel::write(std::ostream& os) const
{
    // Nothing is written of a model that holds a number no reader takes.
    if (!LegacyNumbers().check(*this)) return;
    os << headerText << "\n";
    os.flush();
    if (os.fail()) return VtGlobalError("Unable to write header id.");
    // Follows the newline directly, as the header reader demands. With fixed notation and two
    // decimals the line reads "v1.30", which is below 2 and so comes back through readVersion1(),
    // and is high enough for textured polygons and triangle meshes.
    os << "v";
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::left, std::ios::adjustfield);
    std::streamsize old = os.precision(2);
    os << 1.3 << "\n";
    // The precision is put back for the records, while fixed notation and left alignment stay set
    // on the stream.
    os.precision(old);
    if (os.fail()) return VtGlobalError("Unable to write header version.");
    const VaBody* root = body(0);
    if (!root) return VtGlobalError("Unable to write body.");
    // A shared counter, set to zero here so that the warning at the end speaks of this write
    // alone.
    vaSkippedLegacyEffects = 0;
    writeBodyTree(os, root);
    if (vtMessages.topIsError()) return;
    // Bodies are already out and materials come next, ahead of all drawn parts, because the reader
    // refuses a part whose body or material it has not yet met. Each step returns at once on
    // failure, so the newest error belongs to the record that failed.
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

// Opens the file, lets the callback fill it and closes it. The callback has no return value and
// reports trouble through vtMessages. Answers true when there is no error on top after the writing
// and the close succeeded.
bool VaSaveFileThrough(const char* path, const std::function<void(std::ostream&)>& write)
{
    VtCompOFStream out;
    out.open(path, &vtMessages, std::ios::out);
    if (out.fail() || vtMessages.topIsError()) {
        VtGlobalErrorF("Unable to open '%s'.", path);
        out.close();
        return false;
    }
    write(out);
    // close() also answers false for a stream whose writes failed.
    bool failed = vtMessages.topIsError();
    // Closed whether or not the writing failed, and a failed close alone is enough to report the
    // save as failed.
    if (!out.close()) failed = true;
    if (failed) VtGlobalErrorF("Unable to write '%s'.", path);
    return !failed;
}

void VaModel::saveVersion1(const char* path) const
{
    // Checked before the file is opened, so a refused save leaves an
    // existing file as it was.
    if (!LegacyNumbers().check(*this)) {
        VtGlobalErrorF("Unable to write '%s'.", path);
        return;
    }
    // write() makes the same check again because it can also be called with a stream directly; for
    // an unchanged model it gives the same answer.
    VaSaveFileThrough(path, [this](std::ostream& os) { write(os); });
}

void VaModel::saveVersion2(const char* path) const
{
    // The writer is an optional hook. Without it two messages are pushed, the cause first and the
    // failed conversion on top; with it, the hook is given the path and not an open stream.
    if (!vaKeywordModelIO.save) {
        VtGlobalError("No keyword model writer is installed.");
        VtGlobalError("Unable to convert to vek format v2.0.");
        return;
    }
    vaKeywordModelIO.save(*this, path);
}

void VaReadBodyHierarchy(VaBodyHierarchy& hierarchy, std::istream& is)
{
    // Read into a temporary model so that the caller's hierarchy is left untouched when an error
    // ends up on top.
    VaModel model;
    model.read(is, VtModelDirectory());
    if (!vtMessages.topIsError()) model.copyBodyObjs(hierarchy);
}

void VaLoadBodyHierarchy(VaBodyHierarchy& hierarchy, const char* path)
{
    VaModel model;
    // Differs from the stream version in that load() finds the directory from the path and adds
    // the file name to its errors.
    model.load(path);
    if (!vtMessages.topIsError()) model.copyBodyObjs(hierarchy);
}
