// The strings a reader shares among the values of a document, made side by
// side in blocks: copies, moves and values that outlive their document keep
// their bytes (the sanitizer build catches any that would not).
#include "fbx/FbxDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A document with far more distinct short strings than one block holds,
// each used twice, plus empty and long (unshared) ones.
FbxDocument handMade()
{
    FbxDocument doc;
    doc.reset(7500, true);
    FbxDocRecord& header = doc.root().addChild("FBXHeaderExtension");
    header.addChild("FBXVersion").addValue(FbxDocValue::fromInt32(7500));
    FbxDocRecord& objects = doc.root().addChild("Objects");
    for (int i = 0; i < 300; ++i) {
        FbxDocRecord& r = objects.addChild("S");
        std::string text = "name" + std::to_string(i);
        r.addValue(FbxDocValue::fromString(text));
        r.addValue(FbxDocValue::fromString(text));
        r.addValue(FbxDocValue::fromString(""));
        r.addValue(FbxDocValue::fromString(std::string(60, char('a' + i % 26))));
        r.addValue(FbxDocValue::fromInt32(i));
    }
    return doc;
}

std::string expected(int i)
{
    return "name" + std::to_string(i);
}

} // namespace

TEST(FbxDocumentSharing, SharedStringsOutliveTheirDocument)
{
    for (bool binary : {true, false}) {
        std::string bytes;
        ASSERT_TRUE(binary ? FbxWriteDocumentBinary(handMade(), 7500, bytes)
                           : FbxWriteDocumentAscii(handMade(), 7500, bytes));
        std::vector<FbxDocValue> kept;      // copies of single values
        std::vector<FbxDocRecord> movedOut;  // records taken out of the tree
        FbxDocument copy;
        {
            FbxDocument doc;
            ASSERT_TRUE(doc.readMemory(bytes.data(), bytes.size())) << doc.errorText();
            std::vector<FbxDocRecord>& records = doc.root().children()[1].children();
            ASSERT_EQ(records.size(), 300u);
            for (int i : {0, 63, 64, 150, 299}) kept.push_back(records[size_t(i)].values()[1]);
            kept.push_back(records[7].values()[2]);
            kept.push_back(records[8].values()[3]);
            movedOut.push_back(std::move(records[200]));
            movedOut.push_back(std::move(records[1]));
            copy = doc;
            FbxDocument movedDoc = std::move(doc);
            EXPECT_EQ(movedDoc.root().children()[1].children()[5].stringAt(0), expected(5));
        }
        const char* how = binary ? "binary" : "text";
        int i = 0;
        for (int at : {0, 63, 64, 150, 299}) EXPECT_EQ(kept[size_t(i++)].toString(), expected(at)) << how;
        EXPECT_EQ(kept[5].toString(), "") << how;
        EXPECT_EQ(kept[6].toString(), std::string(60, char('a' + 8))) << how;
        EXPECT_EQ(movedOut[0].stringAt(1), expected(200)) << how;
        EXPECT_EQ(movedOut[1].stringAt(0), expected(1)) << how;
        const std::vector<FbxDocRecord>& copied = copy.root().children()[1].children();
        EXPECT_EQ(copied[100].stringAt(1), expected(100)) << how;
        copy = FbxDocument();  // the copy goes too: the moved records and kept values remain
        EXPECT_EQ(movedOut[0].stringAt(0), expected(200)) << how;
        EXPECT_EQ(movedOut[0].int32At(4), 200) << how;
        kept.erase(kept.begin(), kept.begin() + 3);
        EXPECT_EQ(kept[0].toString(), expected(150)) << how;
    }
}
