// Finding properties by name: the hashed search (with its quick answer for
// names a short list lacks, and its index for long lists) must agree with a
// plain scan at every length, for names that share long prefixes or
// differ in one byte, and a file's names and names added in code must be
// the manager's same copy.
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestImport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names of 1 to 40 bytes: shared prefixes of 8 and 16 bytes, differences in
// the first, a middle and the last byte, and lengths around 8 and 16.
std::vector<std::string> names()
{
    std::vector<std::string> out;
    const std::string stems[] = {"a", "Lcl Translation", "Lcl Translatio", "Lcl Translation2", "12345678",
                                 "123456789", "1234567", "abcdefghijklmnop", "abcdefghijklmnoq",
                                 "bbcdefghijklmnop", "abcdefghXjklmnop", "Visibility Inheritance_with_a_long_tail"};
    for (const std::string& s : stems) out.push_back(s);
    for (int i = 0; i < 40; ++i) out.push_back("UserProperty" + std::to_string(i));
    return out;
}

// The property of that name by a scan of the walk, as the oracle sees it.
FbxProperty scan(const FbxObject* o, const std::string& name)
{
    for (FbxProperty p = o->GetFirstProperty(); p.IsValid(); p = o->GetNextProperty(p))
        if (name == p.GetName()) return p;
    return FbxProperty();
}

} // namespace

TEST(FbxPropertyLookup, HashedSearchAgreesWithAScanAtEveryLength)
{
    FbxManager* m = FbxManager::Create();
    const std::vector<std::string> all = names();
    // A plain object (every property its own) and a node (a class table
    // first): both grow one property at a time past the index threshold.
    FbxObject* objects[] = {FbxObject::Create(m, "plain"), FbxNode::Create(m, "node")};
    for (FbxObject* o : objects) {
        std::vector<bool> standard;
        for (const std::string& name : all) standard.push_back(scan(o, name).IsValid());
        for (size_t n = 0; n <= all.size(); ++n) {
            for (size_t i = 0; i < all.size(); ++i) {
                FbxProperty found = o->FindProperty(all[i].c_str());
                EXPECT_EQ(found, scan(o, all[i])) << o->GetName() << " " << n << " " << all[i];
                EXPECT_EQ(found.IsValid(), i < n || standard[i]) << o->GetName() << " " << n << " " << all[i];
            }
            for (const char* absent : {"", "A", "lcl translation", "UserProperty", "UserProperty40", "b"})
                EXPECT_FALSE(o->FindProperty(absent).IsValid()) << n << " " << absent;
            if (n < all.size()) {
                FbxProperty p = o->AddProperty(all[n].c_str(), FbxDoubleDT);
                ASSERT_TRUE(p.IsValid());
                p.Set(double(n));
            }
        }
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(o->FindProperty(all[i].c_str()).Get<double>(), double(i)) << all[i];
    }
    m->Destroy();
}

TEST(FbxPropertyLookup, FileNamesAndCodeNamesAreOneCopy)
{
    std::string records;
    for (const std::string& n : names())
        records += "\t\t\tP: \"" + n + "\", \"double\", \"Number\", \"U\",1\n";
    std::string file = "; FBX 7.5.0 project file\n"
                       "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n"
                       "Objects:  {\n\tModel: 10, \"Model::a\", \"Null\" {\n\t\tProperties70:  {\n" +
                       records + "\t\t}\n\t}\n}\nConnections:  {\n\tC: \"OO\",10,0\n}\n";
    FbxTestImport t;
    ASSERT_TRUE(t.load(fbx_test::writeTemp("lookup_names_7500_ascii.fbx", file))) << t.error;
    FbxNode* a = t.node("a");
    ASSERT_NE(a, nullptr);
    FbxObject* other = FbxObject::Create(t.manager, "other");
    FbxNode* fresh = FbxNode::Create(t.manager, "fresh");
    for (const std::string& n : names()) {
        FbxProperty read = a->FindProperty(n.c_str());
        ASSERT_TRUE(read.IsValid()) << n;
        EXPECT_EQ(read.Get<double>(), 1.0) << n;
        const char* added = other->AddProperty(n.c_str(), FbxDoubleDT).GetName();
        EXPECT_STREQ(added, read.GetName());
        // A standard property's name is its class's own text, not the manager's.
        if (!scan(fresh, n).IsValid()) {
            EXPECT_EQ(added, read.GetName()) << n;
        }
    }
}
