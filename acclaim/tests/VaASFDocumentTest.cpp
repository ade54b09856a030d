/*
 * Checks a skeleton document of roots, bones and skins: lookups, deep copies, joint frames, the
 * text writer, error reports and the merging of sub-documents. Most tests build a document by hand
 * with addRoot and addBone and compare query results or written text with fixed expectations;
 * others read text or files and inspect the resulting tree. Errors are observed through a message
 * list shared by all steps of a test, so steps that look for new messages usually clear it first.
 * The import tests put their input files into a temporary directory before reading the main one.
 */
#include "acclaim/VaASF.h"
#include "acclaim/VaASFTokenizer.h"
#include "support/AcclaimTestSupport.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace acclaim_test;

namespace {

class ASFDocumentTest : public MessageTest {};

// Appends the bone to the document and returns a plain pointer for further set-up. The unique_ptr
// gives the bone up at the end, and no test deletes the result. The remaining values are a neutral
// baseline: axis codes 1, 2, 3, which the writer prints as xyz, and a unit length along x.
VaASFBone* addBone(VaASF& doc, const char* name, VaASFBone* parent, VaASFRoot* root)
{
    std::unique_ptr<VaASFBone> b(new VaASFBone);
    b->name = name;
    b->parent = parent;
    b->root = root;
    b->axisOrder[0] = 1;
    b->axisOrder[1] = 2;
    b->axisOrder[2] = 3;
    b->direction = VtPoint(1, 0, 0);
    b->length = 1;
    doc.bones.append(b.get());
    // Links only the first child of a parent. Later children know their parent, but the parent
    // gets no link to them here, and a bone without a parent is tied to its root by the root
    // pointer alone.
    if (parent && !parent->firstChild) parent->firstChild = b.get();
    return b.release();
}

// The root must exist before its bones, because addBone stores the pointer returned here. The name
// and axis order are set; everything else keeps the constructor's defaults.
VaASFRoot* addRoot(VaASF& doc, const char* name)
{
    std::unique_ptr<VaASFRoot> r(new VaASFRoot);
    r->name = name;
    for (int i = 0; i < 3; ++i) r->axisOrder[i] = i + 1;
    doc.roots.append(r.get());
    return r.release();
}

TEST_F(ASFDocumentTest, LookupsAndNewNodes)
{
    VaASF doc;
    doc.versionCode = 2;
    VaASFRoot* r = addRoot(doc, "r");
    VaASFBone* a = addBone(doc, "a", nullptr, r);
    VaASFBone* a2 = addBone(doc, "a", nullptr, r);
    VaASFBone* leaf = addBone(doc, "r", a, r);  // a bone named like the root
    EXPECT_EQ(doc.boneByName("a"), a2);        // the last of two
    EXPECT_EQ(doc.nodeByName("r"), r);         // roots first
    EXPECT_EQ(doc.rootById(0), nullptr);
    a->id = 4;
    a2->id = 4;
    EXPECT_EQ(doc.boneById(4), a);             // the first of two
    EXPECT_EQ(doc.largestBoneId(), 4);
    // Only bones without a parent count as lying under the root. The document holds three bones,
    // but the one named r has a as its parent, so a and a2 make 2.
    VtList<VaASFBone*> under;
    doc.bonesUnderRoot("r", under);
    EXPECT_EQ(under.count(), 2);
    VtList<VaASFBone*> children;
    // Here the name is taken as that of a bone, not of the root: the bone r has no children, so
    // the result is 0 even though two bones hang directly under the root r.
    doc.childBones("r", children);
    EXPECT_EQ(children.count(), 0);
    (void)leaf;

    // The defaults matter to the other tests, since addRoot leaves them in place; the scale of 1,
    // for example, is why a root normally gets no scale line in the written text.
    VaASFRoot fresh;
    EXPECT_STREQ(fresh.name.c_str(), "root");
    EXPECT_EQ(fresh.scale[1], 1.0f);
    EXPECT_EQ(fresh.id, 0);
    EXPECT_EQ(fresh.bodyMass, -1.0f);
    EXPECT_FALSE(fresh.hasCofMassAlong());
    EXPECT_EQ(fresh.typeTag, 0xAAABBC);
}

TEST_F(ASFDocumentTest, AncestryTerminatesOnCyclesAndRepeatedNames)
{
    VaASF doc;
    VaASFRoot* r = addRoot(doc, "r");
    VaASFBone* a = addBone(doc, "a", nullptr, r);
    VaASFBone* b = addBone(doc, "b", a, r);
    // Going up from this second b passes the first b, then a, then r. A walk that looked up each
    // parent by name would find the second b again, because boneByName returns the last match, and
    // would never end.
    addBone(doc, "b", b, r);  // repeated name, child of the first b
    EXPECT_TRUE(doc.hasAncestor("b", "a"));
    EXPECT_TRUE(doc.hasAncestor("b", "r"));
    EXPECT_FALSE(doc.hasAncestor("missing", "r"));
    // Now a and the first b are each other's parent, so the way up never arrives at a bone without
    // a parent. The query must stop and answer false, even though the bones' root pointers still
    // name r.
    a->parent = b;  // a cycle made by hand
    EXPECT_FALSE(doc.hasAncestor("b", "r"));
    a->parent = nullptr;
}

TEST_F(ASFDocumentTest, CofMassTable)
{
    VaASFRoot n;
    // A single value is stored in cofMassAlong and raises the flag; three values fill the cofMass
    // point and lower it again. The section name passed in reappears in the error messages.
    EXPECT_TRUE(n.readCofMass(":root", "0.5"));
    EXPECT_EQ(n.cofMassAlong, 0.5f);
    EXPECT_TRUE(n.cofMassIsAlong);
    // Leading and trailing blanks and a tab between numbers must not change the count of three
    // values.
    EXPECT_TRUE(n.readCofMass(":root", " 1\t2 3 "));
    EXPECT_FALSE(n.cofMassIsAlong);
    EXPECT_EQ(n.cofMass.y, 2.0f);
    EXPECT_FALSE(n.readCofMass(":root", "1 2"));
    EXPECT_EQ(topMessage(), "Expecting one or three values for cofmass in :root section.");
    // The count is right here, so this reaches the number parsing and gives a different message
    // from the two-value case above.
    EXPECT_FALSE(n.readCofMass(":bonedata", "1 x 3"));
    EXPECT_EQ(topMessage(), "Unable to read value for cofmass in :bonedata section.");
}

TEST_F(ASFDocumentTest, CopyPointsIntoTheCopy)
{
    std::unique_ptr<VaASF> source(new VaASF);
    source->versionCode = 2;
    VaASFRoot* r = addRoot(*source, "root");
    VaASFBone* pelvis = addBone(*source, "pelvis", nullptr, r);
    VaASFBone* spine = addBone(*source, "spine", pelvis, r);
    spine->addConstantCopy(VaASFFloatConst("mass", 2.0f));
    VaASFSkin skin;
    skin.name = "s";
    source->addSkinCopy(skin);
    // Two bones named alike: the copy links exactly like the source.
    VaASFBone* twin1 = addBone(*source, "twin", spine, r);
    // Same name as twin1 but a different place in the tree: index 3 and no parent, where twin1 has
    // index 2 and hangs under spine. The kid below belongs to twin1.
    VaASFBone* twin2 = addBone(*source, "twin", nullptr, r);
    addBone(*source, "kid", twin1, r);
    (void)twin2;

    VaASF copy(*source);
    copy = copy;  // self-assignment changes nothing
    ASSERT_EQ(copy.bones.count(), 5);
    EXPECT_EQ(copy.bones[1]->parent, copy.bones[0]);
    EXPECT_EQ(copy.bones[0]->firstChild, copy.bones[1]);
    EXPECT_EQ(copy.bones[1]->root, copy.roots[0]);
    // Index 4 is the kid and index 2 is twin1. Copying that relinked parents by name would pick
    // the last match, index 3, and fail here.
    EXPECT_EQ(copy.bones[4]->parent, copy.bones[2]);
    EXPECT_NE(copy.skins[0], source->skins[0]);
    // Changing the copied constant to 5 must leave the source at 2, which shows that the constants
    // are duplicated and not shared.
    static_cast<VaASFFloatConst*>(copy.bones[1]->constants[0])->value = 5.0f;
    EXPECT_EQ(static_cast<VaASFFloatConst*>(spine->constants[0])->value, 2.0f);
    // Destroying the source first means that any pointer still leading into it would be read after
    // its memory is gone.
    source.reset();
    EXPECT_STREQ(copy.bones[1]->parent->name.c_str(), "pelvis");  // ASan: nothing points back
    EXPECT_STREQ(written(copy).c_str(), written(VaASF(copy)).c_str());
}

TEST_F(ASFDocumentTest, FramesOfATwoBoneChain)
{
    VaASF doc;
    VaASFRoot* r = addRoot(doc, "root");
    VaASFBone* upper = addBone(doc, "upper", nullptr, r);
    // This puts the joint of lower at (0, 2, 0) seen from upper: direction (0, 1, 0) times length
    // 2. The values of lower's own direction and length are not involved.
    upper->direction = VtPoint(0, 1, 0);
    upper->length = 2;
    VaASFBone* lower = addBone(doc, "lower", upper, r);
    lower->axis[2] = float(M_PI / 2);  // 90 degrees about z
    VtCoordSystem reference;
    VtCoordSystemSetIdentity(reference, 1.0f);
    VtCoordSystem axisFrame, local;
    lower->frames(axisFrame, local, reference);
    // Row-vector convention: Rz(90) takes x to y.
    EXPECT_NEAR(axisFrame.m[0][0], 0.0f, 1e-6);
    EXPECT_NEAR(axisFrame.m[0][1], 1.0f, 1e-6);
    EXPECT_NEAR(axisFrame.m[1][0], -1.0f, 1e-6);
    EXPECT_NEAR(local.m[3][0], 0.0f, 1e-6);
    EXPECT_NEAR(local.m[3][1], 2.0f, 1e-6);  // the parent's direction times its length
    // With a reference turned by -90 degrees about z the offset turns too.
    VtCoordSystem turned;
    VtCoordSystemSetIdentity(turned, 1.0f);
    // This matrix takes x to -y and y to x, so the offset (0, 2, 0) becomes (2, 0, 0). The 90
    // degree axis turn and this -90 degree turn cancel, which is why the diagonal of the local
    // frame comes back to 1.
    turned.m[0][0] = 0; turned.m[0][1] = -1; turned.m[1][0] = 1; turned.m[1][1] = 0;
    lower->frames(axisFrame, local, turned);
    EXPECT_NEAR(local.m[3][0], 2.0f, 1e-6);
    EXPECT_NEAR(local.m[3][1], 0.0f, 1e-6);
    EXPECT_NEAR(local.m[0][0], 1.0f, 1e-6);  // axis frame times reference
}

TEST_F(ASFDocumentTest, DofListsAndLimitWriters)
{
    // Reading stops at the first word that is not a channel and leaves that word in the buffer, so
    // the caller can go on with limits without reading it again.
    VtISStream in("rx ry rz\n limits (1 2)");
    VaASFTokenizer tok(in);
    VaASFDofList list;
    char buffer[kVaASFTokenCapacity];
    tok.readDofList(list, buffer);
    EXPECT_EQ(list.count(), 3);
    EXPECT_STREQ(buffer, "limits");
    // A repeated channel is reported but kept only once, so the list still holds one entry.
    VtISStream twice("rx rx\n");
    VaASFTokenizer tok2(twice);
    VaASFDofList one;
    tok2.readDofList(one, buffer);
    EXPECT_EQ(one.count(), 1);
    EXPECT_EQ(topMessage(), "Line 1:  Dof 'rx' specified more than once.");
    vtMessages.clear();
    for (float version : {2.1f, 2.2f}) {
        VtISStream s("sx end");
        VaASFTokenizer t(s);
        // The version has to be set before the list is read, because it decides whether sx counts
        // as a channel: accepted at 2.2, not at 2.1.
        t.version = version;
        VaASFDofList l;
        t.readDofList(l, buffer);
        EXPECT_EQ(l.count(), version == 2.2f ? 1 : 0);
    }
    VaASFDofList order;
    order.append(vaDofTx);
    order.append(vaDofRz);
    order.append(vaDofRx);
    // Translations are skipped and the rotations keep their list order, so tx, rz, rx gives 3 for
    // z and then 1 for x.
    VtDArray<int> rot = order.rotationOrder();
    ASSERT_EQ(rot.count(), 2);
    EXPECT_EQ(rot[0], 3);
    EXPECT_EQ(rot[1], 1);
    EXPECT_EQ(order.indexOfCode(vaDofRy), -1);
    EXPECT_EQ(order.limitsOf(vaDofRy), nullptr);

    VaASF doc;
    VtOSStream a;
    float pair[2] = {-FLT_MAX, 0.5f};
    // With true the values are treated as angles and converted from radians to degrees; with
    // false, as below, they are lengths in the document's unit. An end at plus or minus FLT_MAX
    // means no limit and is written as inf or -inf.
    VaASFWriteLimits(pair, a, true, doc);
    // The plain conversion gives 28.647888184, which reads back as a
    // different angle; the writer takes the neighbour that reads back as 0.5.
    EXPECT_STREQ(a.str(), "(-inf 28.647890091)\n");
    // These two lines repeat the conversion back to radians in float arithmetic, to prove that the
    // neighbouring value is needed for an exact round trip.
    EXPECT_EQ(28.647890091f * 0.017453292f, 0.5f);
    EXPECT_NE(28.647888184f * 0.017453292f, 0.5f);
    doc.lengthUnit = VaAcclaimUnit(1.0f, true, 2);
    doc.lengthUnset = false;
    VtOSStream b;
    // One inch becomes 2.54 in the chosen unit; 2.539999962 is the nearest float printed with nine
    // decimals.
    float inch[2] = {1.0f, FLT_MAX};
    VaASFWriteLimits(inch, b, false, doc);
    EXPECT_STREQ(b.str(), "(2.539999962 inf)\n");
}

TEST_F(ASFDocumentTest, WriterGoldens)
{
    VaASF doc;
    doc.versionCode = 1;
    VaASFRoot* r = addRoot(doc, "r");
    r->dofs.append(vaDofTx);
    VaASFBone* a = addBone(doc, "a", nullptr, r);
    addBone(doc, "b", nullptr, r);
    VaASFBone* c = addBone(doc, "c", a, r);
    c->parentScaleCompensate = true;
    c->parentScaleCompensateUnset = false;  // equal to having a parent: not written
    a->parentScaleCompensate = true;
    a->parentScaleCompensateUnset = false;
    std::string text = written(doc);
    EXPECT_NE(text.find(":units\n  angle deg\n  mass 1.00000\n  length 1.00000\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("  id "), std::string::npos);  // 1.1 roots have no id line
    EXPECT_NE(text.find(":hierarchy\n  begin\n    r a b\n    a c\n  end\n"), std::string::npos) << text;
    // Equal first and last positions mean the line occurs at most once, and the next check finds
    // it in bone a. That bone has no parent, so its value of true differs from the default and
    // must be written.
    EXPECT_EQ(text.find("parent-scale-compensate"), text.rfind("parent-scale-compensate"));
    EXPECT_NE(text.find("    name a\n    direction 1.000000000 0.000000000 0.000000000\n    length 1.000000000\n"
                        "    axis 0.000000000 0.000000000 0.000000000 xyz\n    parent-scale-compensate true\n"),
              std::string::npos) << text;

    // Version 1 text holds the reciprocal of the factor: 1 / 0.45 in memory is written as 0.45000.
    doc.lengthUnit = VaAcclaimUnit(1.0f / 0.45f, true, 4);
    doc.lengthUnset = false;
    EXPECT_NE(written(doc).find("  length 0.45000\n"), std::string::npos);

    doc.versionCode = 3;
    doc.massUnit = VaAcclaimUnit(1.0f, true, 3);
    // Under version code 3 units are words, and a factor other than 1 is appended, hence mm*10.
    // Type codes are counted separately for each quantity: 1 is mm for a length and deg for an
    // angle.
    doc.lengthUnit = VaAcclaimUnit(10.0f, true, 1);
    doc.angleUnit = VaAcclaimUnit(1.0f, true, 1);
    doc.massUnset = doc.angleUnset = false;
    // So close to 1 counts as unscaled and no scale line is written. With 2 in the same place, all
    // three components appear.
    r->scale[1] = 1.00005f;
    text = written(doc);
    EXPECT_NE(text.find(":units\n  mass kg\n  length mm*10\n  angle deg\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  name r\n"), std::string::npos);
    EXPECT_EQ(text.find("  scale"), std::string::npos);
    r->scale[1] = 2.0f;
    EXPECT_NE(written(doc).find("  scale 1.000000000 2.000000000 1.000000000\n"), std::string::npos);
}

TEST_F(ASFDocumentTest, FailingStreamsReport)
{
    VaASF doc;
    doc.versionCode = 2;
    VtOSStream os;
    // Every write fails from the start. The innermost failure, the version, is recorded first and
    // its context is added on top, so topMessage gives the header message.
    os.setstate(std::ios::badbit);
    doc.write(os);
    EXPECT_EQ(topMessage(), "Unable to write header info.");
    EXPECT_TRUE(hasMessage("Unable to write version."));
    vtMessages.clear();
    EXPECT_FALSE(doc.save("/nonexistent-dir/x.asf"));
    EXPECT_TRUE(VtGlobalErrorPending());
    // This Linux device opens normally but refuses data, so the failure may show only when
    // buffered text is flushed. The check skips the case on systems without the device.
    if (access("/dev/full", W_OK) == 0) {
        vtMessages.clear();
        EXPECT_FALSE(doc.save("/dev/full"));
        EXPECT_EQ(topMessage(), "Unable to write '/dev/full'.");
    }
}

TEST_F(ASFDocumentTest, ARootWithoutChannelsOrAxisOrderIsWrittenSoThatItReadsBack)
{
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        vtMessages.clear();
        VaASF doc;
        doc.versionCode = version;
        // addRoot is not used, because it would fill in the axis order. The writer must put xyz in
        // place of the zero codes and still write an empty order line, or the text would not read
        // back.
        std::unique_ptr<VaASFRoot> root(new VaASFRoot);  // axis order of zero codes, no DOFs
        doc.roots.append(root.release());
        addBone(doc, "a", nullptr, doc.roots[0]);
        std::string text = written(doc);
        EXPECT_NE(text.find("  axis xyz\n  order\n  position "), std::string::npos) << text;
        VaASF back;
        readAsf(back, text);
        ASSERT_FALSE(VtGlobalErrorPending()) << joined() << text;
        EXPECT_EQ(back.roots[0]->dofs.count(), 0);
        ASSERT_EQ(back.roots[0]->axisOrder.count(), 3);
        EXPECT_EQ(back.roots[0]->axisOrder[2], 3);
    }
}

TEST_F(ASFDocumentTest, NonFiniteValuesAreRefusedAndTheSaveFails)
{
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    // Each case damages one field of an otherwise valid document. The lambdas capture nothing, so
    // that they convert to plain function pointers, and therefore receive the NaN and the infinity
    // as arguments.
    struct Case {
        const char* what;
        void (*spoil)(VaASF&, float, float);
        const char* message;
        const char* context;
    };
    const Case cases[] = {
        {"length", [](VaASF& d, float n, float) { d.bones[1]->length = n; },
         "The length of bone \"b\" is not a finite number.", "Unable to write bone."},
        {"length in mm", [](VaASF& d, float, float) { d.bones[1]->length = 1e38f; },  // 2.54e39 mm
         "The length of bone \"b\" is not a finite number.", "Unable to write bone."},
        {"direction", [](VaASF& d, float, float i) { d.bones[0]->direction.y = -i; },
         "The direction of bone \"a\" is not a finite number.", "Unable to write bone."},
        {"axis", [](VaASF& d, float n, float) { d.bones[0]->axis[2] = n; },
         "The axis of bone \"a\" is not a finite number.", "Unable to write bone."},
        {"limits", [](VaASF& d, float n, float) { d.bones[0]->dofs.entry(0)->upper = n; },
         "The limit of bone \"a\" is not a finite number.", "Unable to write bone."},
        {"bodymass", [](VaASF& d, float, float i) { d.bones[0]->bodyMass = i; },
         "The bodymass of bone \"a\" is not a finite number.", "Unable to write bone."},
        {"constant", [](VaASF& d, float n, float) { d.bones[1]->constants.append(new VaASFFloatConst("k", n)); },
         "The constant \"k\" of bone \"b\" is not a finite number.", "Unable to write bone."},
        {"position", [](VaASF& d, float, float i) { d.roots[0]->position.x = i; },
         "The position of root \"r\" is not a finite number.", "Unable to write root."},
        {"orientation", [](VaASF& d, float n, float) { d.roots[0]->orientation[1] = n; },
         "The orientation of root \"r\" is not a finite number.", "Unable to write root."},
        {"cofmass", [](VaASF& d, float n, float) { d.roots[0]->cofMassAlong = n; },
         "The cofmass of root \"r\" is not a finite number.", "Unable to write root."},
        {"scale", [](VaASF& d, float n, float) { d.roots[0]->scale[0] = n; },  // NaN would not even be written
         "The scale of root \"r\" is not a finite number.", "Unable to write root."},
        {"unit", [](VaASF& d, float, float i) { d.lengthUnit.factor = i; },
         "The length unit factor is not a finite number.", "Unable to write header info."},
    };
    TempDir dir;
    std::string path = dir.file("s.asf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vtMessages.clear();
        VaASF doc;
        doc.versionCode = 3;
        // The unit matters for the second case: 1e38 is itself finite, but times 25.4 it exceeds
        // the largest float, about 3.4e38, so the check has to look at the converted value.
        doc.lengthUnit = VaAcclaimUnit(1.0f, true, 1);  // millimetres
        doc.lengthUnset = false;
        VaASFRoot* r = addRoot(doc, "r");
        r->dofs.append(vaDofTx);
        VaASFBone* a = addBone(doc, "a", nullptr, r);
        a->dofs.append(vaDofRx);
        a->dofs.entry(0)->lower = -inf;  // no limit: written "-inf" and read back as one
        a->dofs.entry(0)->upper = 1.0f;
        addBone(doc, "b", a, r);
        // Saving and reading the undamaged document first shows that the later refusal comes from
        // the spoiled field alone.
        ASSERT_TRUE(doc.save(path.c_str())) << joined();
        VaASF sound;
        sound.read(path.c_str());
        ASSERT_FALSE(VtGlobalErrorPending()) << joined();
        EXPECT_EQ(sound.bones[0]->dofs.entry(0)->lower, -FLT_MAX);

        c.spoil(doc, nan, inf);
        EXPECT_FALSE(doc.save(path.c_str()));
        // Messages are ordered from the outside in: the file, then the section, then the field at
        // fault. The size check protects the indexing that follows.
        std::vector<std::string> all = messages();
        ASSERT_GE(all.size(), 3u) << joined();
        EXPECT_EQ(all[0], "Unable to write '" + path + "'.");
        EXPECT_EQ(all[1], c.context) << joined();
        EXPECT_TRUE(hasMessage(c.message)) << joined();
        // Nothing not finite reached the file.
        std::string text = fenwix_test::fileBytes(path);
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        // The blanks around inf matter, because the open lower limit of bone a is legitimately
        // written as -inf.
        EXPECT_EQ(text.find(" inf "), std::string::npos) << text;
    }
}

TEST_F(ASFDocumentTest, RootSkinLookup)
{
    VaASF doc;
    EXPECT_EQ(doc.rootSkinIndices().count(), 0);  // no version: nothing, no abort
    doc.versionCode = 2;
    VaASFRoot* r = addRoot(doc, "root");
    VaASFBone* a = addBone(doc, "a", nullptr, r);
    addBone(doc, "b", a, r);
    VaASFSkin s0, s1, s2;
    s0.name = "elsewhere";
    s0.link = "nobody";
    s1.name = "on b";
    s1.link = "b";
    s2.name = "on a";
    s2.link = "a";
    doc.addSkinCopy(s0);
    doc.addSkinCopy(s1);
    // Skin 0 links to a name that no node has, so the search goes from the root through a to b and
    // finds skin 1.
    VtDArray<int> r1 = doc.rootSkinIndices();
    ASSERT_EQ(r1.count(), 1);
    EXPECT_EQ(r1[0], 1);  // depth first below the root
    // Appended last, as index 2, yet found first: the result follows the order of the nodes in the
    // tree, not that of the skin list.
    doc.addSkinCopy(s2);
    EXPECT_EQ(doc.rootSkinIndices()[0], 2);  // a's own skin comes before b's
    // After this no skin links to an existing node, and the lookup falls back to the first skin,
    // index 0.
    doc.skins[1]->link = "x";
    doc.skins[2]->link = "y";
    VtDArray<int> none = doc.rootSkinIndices();
    ASSERT_EQ(none.count(), 1);
    EXPECT_EQ(none[0], 0);
    EXPECT_FALSE(doc.skinFilesChanged());
}

// --------------------------------------------------------- import/combine

class ASFImportTest : public MessageTest {
protected:
    void SetUp() override
    {
        MessageTest::SetUp();
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/acclaim-import-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + dir + "'";
        // ADD_FAILURE records the problem without leaving the function, so the base class is still
        // torn down.
        if (std::system(command.c_str()) != 0) ADD_FAILURE();
        MessageTest::TearDown();
    }
    std::string file(const std::string& name, const std::string& text)
    {
        std::string path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is complete on
        // disk before a test reads it.
        std::ofstream(path) << text;
        return path;
    }
    std::string dir;
};

// Shared by the main and the sub-documents so that their units agree; a merge with different
// length units is refused.
const char* kUnits = ":units\n mass kg\n length in\n angle deg\n";

// Builds a small document whose ids run on from firstId: the root, then thigh, then knee. With 1
// they are 1, 2 and 3, which the merge test uses to work out its offsets.
std::string subAsf(const char* rootName, int firstId)
{
    std::string t = std::string(":version 2.1\n") + kUnits + ":root\n id " + std::to_string(firstId) +
                    "\n name " + rootName + "\n axis XYZ\n order TX\n:bonedata\n";
    // The child is listed before its parent.
    t += " begin\n id " + std::to_string(firstId + 2) +
         "\n name knee\n direction 0 -1 0\n length 2\n axis 0 0 0 XYZ\n end\n";
    t += " begin\n id " + std::to_string(firstId + 1) +
         "\n name thigh\n direction 0 -1 0\n length 3\n axis 0 0 0 XYZ\n end\n";
    // Parents come only from this section, after both bones have been read, which is why knee may
    // be listed before thigh.
    t += std::string(":hierarchy\n begin\n ") + rootName + " thigh\n thigh knee\n end\n";
    // The skin names no link, so that the merge has to supply one: the renamed root.
    t += ":skin\n begin\n name leg\n path leg.obj\n end\n";
    return t;
}

TEST_F(ASFImportTest, SubAsfsAreMergedWithPrefixAndOffset)
{
    file("leg.asf", subAsf("hips", 1));
    // The same file is imported twice, once with a quoted path and once with a bare one. The
    // prefix and the suffix keep the names apart; ids are shifted by the largest in use, so the
    // first import turns 1, 2, 3 into 31, 32, 33 and the second into 34, 35, 36.
    std::string main = file("main.asf", std::string(":version 2.1\n") + kUnits +
                                            ":root\n id 30\n name body\n axis XYZ\n order TX\n"
                                            ":import-asf\n path \"leg.asf\"\n node-name-prefix l_\n"
                                            ":import-asf\n path leg.asf\n node-name-suffix _r\n");
    VaASF doc;
    doc.read(main.c_str());
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_TRUE(doc.importsResolved);
    ASSERT_EQ(doc.roots.count(), 3);
    EXPECT_STREQ(doc.roots[1]->name.c_str(), "l_hips");
    EXPECT_EQ(doc.roots[1]->id, 31);
    EXPECT_EQ(doc.boneByName("l_knee")->id, 33);
    EXPECT_EQ(doc.boneByName("l_knee")->parent, doc.boneByName("l_thigh"));
    EXPECT_EQ(doc.boneByName("l_thigh")->root, doc.roots[1]);
    // The text does not set this value, so it follows from the tree: true for knee, which has a
    // parent, and false for thigh, which hangs directly under the root.
    EXPECT_TRUE(doc.boneByName("l_knee")->parentScaleCompensate);
    EXPECT_FALSE(doc.boneByName("l_thigh")->parentScaleCompensate);
    EXPECT_EQ(doc.boneByName("knee_r")->id, 33 + 3);  // the second offset is 33
    ASSERT_EQ(doc.skins.count(), 2);
    EXPECT_STREQ(doc.skins[0]->name.c_str(), "l_leg");
    EXPECT_STREQ(doc.skins[0]->link.c_str(), "l_hips");
    EXPECT_STREQ(doc.skins[0]->withPrefix.c_str(), "l_");
    EXPECT_STREQ(doc.skins[1]->withSuffix.c_str(), "_r");
    EXPECT_STREQ(doc.imports[0].path.path.c_str(), (dir + "/leg.asf").c_str());
    // Resolved imports write everything but the :import-asf sections.
    std::string text = written(doc);
    EXPECT_EQ(text.find(":import-asf"), std::string::npos);
    EXPECT_NE(text.find("name l_knee"), std::string::npos);
    // With the flag lowered the writer does the opposite: it writes the import sections and leaves
    // out the bone data.
    doc.importsResolved = false;
    text = written(doc);
    EXPECT_NE(text.find(":import-asf\n  path \""), std::string::npos);
    EXPECT_EQ(text.find(":bonedata"), std::string::npos);
}

TEST_F(ASFImportTest, RefusedMerges)
{
    file("leg.asf", subAsf("hips", 1));
    // Without a prefix or suffix the second import brings the same names again and collides with
    // the first.
    std::string twice = file("twice.asf", std::string(":version 2.1\n") + kUnits +
                                              ":import-asf\n path leg.asf\n:import-asf\n path leg.asf\n");
    VaASF doc;
    doc.read(twice.c_str());
    EXPECT_TRUE(hasMessage("A root or bone named \"hips\" already exists.")) << joined();
    EXPECT_TRUE(hasMessage("Unable to import asfs."));

    vtMessages.clear();
    // Mass and angle match kUnits, so the length unit is the only possible reason for the refusal.
    file("mm.asf", ":version 2.1\n:units\n mass kg\n length mm\n angle deg\n:hierarchy\n begin\n end\n");
    std::string mixed = file("mixed.asf", std::string(":version 2.1\n") + kUnits + ":import-asf\n path mm.asf\n");
    doc.read(mixed.c_str());
    EXPECT_TRUE(hasMessage("Cannot combine ASFs that are using different length units.")) << joined();
    EXPECT_TRUE(hasMessage("Unable to combine sub-ASF \"" + dir + "/mm.asf\"."));

    vtMessages.clear();
    // The two files import each other. Reading must end with an error instead of recursing without
    // limit, and the message names a.asf, the file met for the second time.
    file("a.asf", ":version 2.1\n:import-asf\n path b.asf\n");
    file("b.asf", ":version 2.1\n:import-asf\n path a.asf\n");
    doc.read((dir + "/a.asf").c_str());
    EXPECT_TRUE(VtGlobalErrorPending());
    EXPECT_TRUE(hasMessage("Unable to import sub-ASF \"" + dir + "/a.asf\".")) << joined();

    vtMessages.clear();
    std::string nopath = file("nopath.asf", ":version 2.1\n:import-asf\n node-name-prefix x_\n");
    doc.read(nopath.c_str());
    EXPECT_TRUE(hasMessage("Unable to import sub-ASF \"\".")) << joined();
}

TEST_F(ASFImportTest, CombineIntoAnEmptyDocumentTakesUnitsAndVersion)
{
    VaASF old;
    readAsf(old, ":version 1.1\n:units\n length 0.45\n mass 1\n angle rad\n:root\n order TX\n axis XYZ\n"
                 ":bonedata\n begin\n name a\n direction 1 0 0\n length 1\n axis 0 0 0 XYZ\n end\n"
                 ":hierarchy\n begin\n root a\n end\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    VaASF target;
    // With both flags true an empty target accepts a version 1.1 source and takes over its version
    // and units. The copied bone must point to the target's own root, not to the one in old.
    target.combine(old, "", "", true, true);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_EQ(target.versionCode, 1);
    EXPECT_EQ(target.lengthUnit, old.lengthUnit);
    EXPECT_TRUE(target.lengthFromImport);
    EXPECT_EQ(target.angleUnit.type, 2);
    EXPECT_EQ(target.bones[0]->root, target.roots[0]);
    VaASF second;
    second.lengthUnset = false;
    second.lengthUnit = VaAcclaimUnit::inches();
    // The same source is refused when both flags are false, because its version is below 2.0.
    second.combine(old, "", "", false, false);
    EXPECT_EQ(topMessage(), "Can only combine ASF v2.0 or later.");
}

} // namespace
