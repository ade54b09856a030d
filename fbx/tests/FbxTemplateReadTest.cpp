// Property records read by the quick ways of the scene reader must give
// what the long ways give: a kind's template written straight into the
// table its objects share (versus record by record into the first object),
// and the type words of properties a class lacks taken from the reader's
// small table of recent words (versus worked out for a lone record).
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestImport.h"

#include "testing/FenwixTest.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fbx_test::writeTemp;

// One line per property: name, types, flags, values; a property of the
// name skip is left out.
std::string walk(const FbxObject* o, const std::string& skip = std::string())
{
    std::ostringstream out;
    out.precision(17);
    for (FbxProperty p = o->GetFirstProperty(); p.IsValid(); p = o->GetNextProperty(p)) {
        if (skip == p.GetName()) continue;
        const FbxPropertyData* d = p.read();
        out << p.GetName() << '|' << p.GetPropertyDataType().GetName() << '|' << d->mTypeName << '|'
            << p.GetLabel() << '|' << p.GetFlags() << '|' << d->mValue[0] << ',' << d->mValue[1] << ','
            << d->mValue[2] << ',' << d->mValue[3] << '|' << d->mLong << '|' << d->mString.str() << '|'
            << d->mFromFile << '\n';
    }
    return out.str();
}

const char* kHead = "; FBX 7.5.0 project file\n"
                    "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n";

// A scene with a template for nodes (three of them) and for materials (one).
// With slow, each template also has a record whose value could not be held
// by a 64-bit integer: the reader then takes the long way for the whole
// template (the record is of type double, so it warns of nothing).
std::string templateScene(bool slow)
{
    const char* extra = slow ? "\t\t\t\tP: \"Extra\", \"double\", \"Number\", \"\",1e300\n" : "";
    std::string s = kHead;
    s += "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Model\" {\n\t\tCount: 3\n"
         "\t\tPropertyTemplate: \"FbxNode\" {\n\t\t\tProperties70:  {\n"
         "\t\t\t\tP: \"InheritType\", \"enum\", \"\", \"\",1\n"
         "\t\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",2,2,2\n";
    s += extra;
    s += "\t\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A+\",3,2,2\n"
         "\t\t\t\tP: \"TranslationMax\", \"Vector3D\", \"Vector\", \"\",7,8,9\n"
         "\t\t\t\tP: \"MyUser\", \"KString\", \"\", \"U\", \"hello\"\n"
         "\t\t\t\tP: \"MyNum\", \"double\", \"Number\", \"A\",0.5\n"
         "\t\t\t}\n\t\t}\n\t}\n"
         "\tObjectType: \"Material\" {\n\t\tCount: 1\n"
         "\t\tPropertyTemplate: \"FbxSurfaceLambert\" {\n\t\t\tProperties70:  {\n"
         "\t\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\",0.1,0.2,0.3\n";
    s += extra;
    s += "\t\t\t\tP: \"Custom\", \"int\", \"Integer\", \"\",5\n"
         "\t\t\t}\n\t\t}\n\t}\n}\n"
         "Objects:  {\n"
         "\tModel: 10, \"Model::a\", \"Null\" {\n\t\tProperties70:  {\n"
         "\t\t\tP: \"InheritType\", \"enum\", \"\", \"\",2\n"
         "\t\t\tP: \"MyNum\", \"double\", \"Number\", \"A\",4\n"
         "\t\t}\n\t}\n"
         "\tModel: 11, \"Model::b\", \"Null\" {\n\t}\n"
         "\tModel: 12, \"Model::c\", \"Null\" {\n\t\tProperties70:  {\n"
         "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",9,9,9\n"
         "\t\t}\n\t}\n"
         "\tMaterial: 20, \"Material::m\", \"\" {\n\t\tShadingModel: \"lambert\"\n\t\tProperties70:  {\n"
         "\t\t\tP: \"Custom\", \"int\", \"Integer\", \"\",6\n"
         "\t\t}\n\t}\n"
         "}\n"
         "Connections:  {\n\tC: \"OO\",10,0\n\tC: \"OO\",11,0\n\tC: \"OO\",12,0\n\tC: \"OO\",20,10\n}\n";
    return s;
}

// A node whose Properties70 holds the given records.
std::string nodeScene(const std::string& records)
{
    return std::string(kHead) + "Objects:  {\n\tModel: 10, \"Model::a\", \"Null\" {\n\t\tProperties70:  {\n" +
           records + "\t\t}\n\t}\n}\nConnections:  {\n\tC: \"OO\",10,0\n}\n";
}

std::string record(const std::string& name, const char* type, const char* label)
{
    return std::string("\t\t\tP: \"") + name + "\", \"" + type + "\", \"" + label + "\", \"U\",1,2,3\n";
}

// The line of a property in a walk, without its name.
std::string lineOf(const std::string& walked, const std::string& name)
{
    size_t at = walked.find("\n" + name + "|");
    if (at == std::string::npos) return std::string();
    size_t from = at + 1 + name.size();
    return walked.substr(from, walked.find('\n', from) - from);
}

} // namespace

TEST(FbxTemplateRead, TemplateWrittenIntoTheSharedTableMatchesTheLongWay)
{
    FbxTestImport quick, slow;
    ASSERT_TRUE(quick.load(writeTemp("template_quick_7500_ascii.fbx", templateScene(false)))) << quick.error;
    ASSERT_TRUE(slow.load(writeTemp("template_slow_7500_ascii.fbx", templateScene(true)))) << slow.error;
    EXPECT_EQ(quick.scene->GetImportWarnings(), slow.scene->GetImportWarnings());
    int n = quick.scene->GetSrcObjectCount();
    ASSERT_EQ(n, slow.scene->GetSrcObjectCount());
    for (int i = 0; i < n; ++i) {
        FbxObject* q = quick.scene->GetSrcObject(i);
        SCOPED_TRACE(q->GetName());
        EXPECT_EQ(walk(q), walk(slow.scene->GetSrcObject(i), "Extra"));
    }
    // The values themselves: the first node's own records over the
    // template's, the template's second record of a name over its first.
    FbxNode* a = quick.node("a");
    FbxNode* b = quick.node("b");
    FbxNode* c = quick.node("c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->InheritType.Get(), FbxTransform::eInheritRrs);
    EXPECT_EQ(b->InheritType.Get(), FbxTransform::eInheritRSrs);
    EXPECT_EQ(a->LclScaling.Get()[0], 3.0);
    EXPECT_TRUE(a->LclScaling.GetFlag(FbxPropertyFlags::eAnimated));
    EXPECT_EQ(c->LclScaling.Get()[0], 9.0);
    EXPECT_EQ(a->FindProperty("MyNum").Get<double>(), 4.0);
    EXPECT_EQ(b->FindProperty("MyNum").Get<double>(), 0.5);
    EXPECT_EQ(b->FindProperty("MyUser").Get<FbxString>(), FbxString("hello"));
    // A write to the first node stays its own.
    a->FindProperty("TranslationMax").Set(FbxDouble3(1, 1, 1));
    EXPECT_EQ(b->FindProperty("TranslationMax").Get<FbxDouble3>()[2], 9.0);
    EXPECT_EQ(a->FindProperty("TranslationMax").Get<FbxDouble3>()[2], 1.0);
    EXPECT_EQ(FbxNode::Create(quick.manager, "new")->LclScaling.Get()[0], 1.0);
}

TEST(FbxTemplateRead, TypeWordsOfNewPropertiesMatchALoneRecord)
{
    const struct { const char* type; const char* label; } words[] = {
        {"double", "Number"}, {"Number", ""},       {"Vector3D", "Vector"}, {"Vector", ""},
        {"ColorRGB", "Color"}, {"Color", ""},       {"KString", ""},        {"KString", "Url"},
        {"bool", ""},          {"Bool", ""},        {"int", "Integer"},     {"Integer", ""},
        {"enum", ""},          {"KTime", "Time"},   {"Time", ""},           {"object", ""},
        {"Compound", ""},      {"DateTime", ""},    {"Blob", ""},           {"ULongLong", ""},
        {"double", "Opacity"}, {"Float", ""},       {"float", ""},          {"Visibility", ""},
        {"Vector4D", "Vector4"}, {"nonsense", "Number"}, {"nonsense", ""},  {"", "Number"},
        {"", ""},              {"Lcl Translation", ""}, {"Number", "double"}, {"Color", "ColorRGB"},
        {"ColorAndAlpha", ""}, {"Matrix", ""},      {"Reference", ""},      {"Action", ""},
    };
    const size_t count = sizeof words / sizeof words[0];
    // Every pair twice, in two orders, so that slots of the table are both
    // reused and taken over by other words.
    std::string records;
    for (size_t i = 0; i < count; ++i) records += record("a" + std::to_string(i), words[i].type, words[i].label);
    for (size_t i = count; i-- > 0;) records += record("b" + std::to_string(i), words[i].type, words[i].label);
    FbxTestImport all;
    ASSERT_TRUE(all.load(writeTemp("type_words_7500_ascii.fbx", nodeScene(records)))) << all.error;
    ASSERT_TRUE(all.node("a"));
    std::string walked = "\n" + walk(all.node("a"));
    std::set<std::string> kinds;
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(std::string(words[i].type) + "/" + words[i].label);
        std::string name = "p" + std::to_string(i);
        FbxTestImport lone;
        ASSERT_TRUE(lone.load(writeTemp("type_word_7500_ascii.fbx",
                                        nodeScene(record(name, words[i].type, words[i].label)))))
            << lone.error;
        std::string expected = lineOf("\n" + walk(lone.node("a")), name);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(lineOf(walked, "a" + std::to_string(i)), expected);
        EXPECT_EQ(lineOf(walked, "b" + std::to_string(i)), expected);
        kinds.insert(expected.substr(1, expected.find('|', 1) - 1));
    }
    EXPECT_GE(kinds.size(), 8u);  // the words name many data types
}
