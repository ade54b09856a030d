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
            FbxDocRecordList& records = doc.root().children()[1].children();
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
        const FbxDocRecordList& copied = copy.root().children()[1].children();
        EXPECT_EQ(copied[100].stringAt(1), expected(100)) << how;
        copy = FbxDocument();  // the copy goes too: the moved records and kept values remain
        EXPECT_EQ(movedOut[0].stringAt(0), expected(200)) << how;
        EXPECT_EQ(movedOut[0].int32At(4), 200) << how;
        kept.erase(kept.begin(), kept.begin() + 3);
        EXPECT_EQ(kept[0].toString(), expected(150)) << how;
    }
}

// The value and child lists a read makes come from blocks of the read; those
// made later (copies, lists that grow, new records) from the heap. Edited
// alike, a read tree and its copy must stay alike, and records taken out of
// the read tree must outlive it.
TEST(FbxDocumentSharing, ReadListsMixWithHeapLists)
{
    FbxDocument made;
    made.reset(7500, true);
    made.root().addChild("FBXHeaderExtension").addChild("FBXVersion").addValue(FbxDocValue::fromInt32(7500));
    FbxDocRecord& objects = made.root().addChild("Objects");
    for (int i = 0; i < 2000; ++i) {  // several blocks of lists
        FbxDocRecord& r = objects.addChild("R");
        r.addValue(FbxDocValue::fromInt32(i));
        r.addValue(FbxDocValue::fromString(expected(i)));
        r.addChild("K").addValue(FbxDocValue::fromDouble(i + 0.5));
    }
    FbxDocRecord& many = objects.addChild("Many");  // a list too long for a block
    for (int i = 0; i < 200; ++i) many.addValue(FbxDocValue::fromInt64(i));
    auto edit = [](FbxDocument& d, std::vector<FbxDocRecord>& out) {
        FbxDocRecordList& recs = d.root().children()[1].children();
        for (size_t i = 0; i < recs.size(); i += 7) recs[i].addValue(FbxDocValue::fromInt32(-1));
        for (size_t i = 3; i < recs.size(); i += 11) FbxDocValueList().swap(recs[i].values());
        for (size_t i = 5; i < recs.size(); i += 13) recs[i].addChild("New").addValue(FbxDocValue::fromString("n"));
        recs.back().values().resize(3);
        out.push_back(std::move(recs[1]));
        out.push_back(recs[9]);
        recs.erase(recs.begin() + 2, recs.begin() + 40);
    };
    for (bool binary : {true, false}) {
        const char* how = binary ? "binary" : "text";
        std::string bytes;
        ASSERT_TRUE(binary ? FbxWriteDocumentBinary(made, 7500, bytes) : FbxWriteDocumentAscii(made, 7500, bytes));
        std::vector<FbxDocRecord> fromRead, fromCopy;
        std::string readOut, copyOut;
        {
            FbxDocument doc;
            ASSERT_TRUE(doc.readMemory(bytes.data(), bytes.size())) << doc.errorText();
            FbxDocument copy = doc;
            edit(doc, fromRead);
            edit(copy, fromCopy);
            ASSERT_TRUE(FbxWriteDocumentBinary(doc, 7500, readOut));
            ASSERT_TRUE(FbxWriteDocumentBinary(copy, 7500, copyOut));
            EXPECT_EQ(doc.root().children()[1].children().size(), 2001u - 38u) << how;
        }
        EXPECT_TRUE(readOut == copyOut) << how;
        ASSERT_EQ(fromRead.size(), 2u);
        EXPECT_EQ(fromRead[0].int32At(0), 1) << how;
        EXPECT_EQ(fromRead[0].stringAt(1), expected(1)) << how;
        ASSERT_NE(fromRead[0].child("K"), nullptr);
        EXPECT_EQ(fromRead[0].child("K")->doubleAt(0), 1.5) << how;
        EXPECT_EQ(fromRead[1].stringAt(1), expected(9)) << how;
        fromRead[1].addChild("Later");
        EXPECT_EQ(fromRead[1].children().size(), 2u) << how;
    }
}

// Bytes taken out of a value are moved only when no other value shares
// them: a value sharing them, a copy made before, and the rest of the
// document keep theirs.
TEST(FbxDocumentSharing, TakenBytesLeaveSharersAlone)
{
    for (bool binary : {true, false}) {
        std::string bytes;
        ASSERT_TRUE(binary ? FbxWriteDocumentBinary(handMade(), 7500, bytes)
                           : FbxWriteDocumentAscii(handMade(), 7500, bytes));
        FbxDocument doc;
        ASSERT_TRUE(doc.readMemory(bytes.data(), bytes.size())) << doc.errorText();
        FbxDocRecordList& records = doc.root().children()[1].children();
        const char* how = binary ? "binary" : "text";
        // Two values of one text share it: taken from one, the other keeps it.
        EXPECT_EQ(records[10].values()[0].takeString(), expected(10)) << how;
        EXPECT_EQ(records[10].values()[1].toString(), expected(10)) << how;
        // A long text of its own: taken, and its value holds "".
        std::string letters(60, char('a' + 11));
        FbxDocValue copy = records[12].values()[3];
        EXPECT_EQ(records[11].values()[3].takeString(), letters) << how;
        EXPECT_EQ(records[11].values()[3].toString(), "") << how;
        EXPECT_EQ(records[12].values()[3].takeString(), std::string(60, char('a' + 12))) << how;
        EXPECT_EQ(copy.toString(), std::string(60, char('a' + 12))) << how;
        EXPECT_EQ(records[13].values()[4].takeString(), "") << how;  // a number
        EXPECT_EQ(records[13].values()[4].toInt32(), 13) << how;
        EXPECT_EQ(records[14].stringAt(3), std::string(60, char('a' + 14))) << how;
    }
}
