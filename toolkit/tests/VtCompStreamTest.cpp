// Compressing streams run the real programs through a named pipe; these
// tests write and read back real files in a temporary folder.
#include "toolkit/VtCompStream.h"

#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/tests/support/ScratchDirTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The inserter works on the buffer alone and sets no state flags on in, so callers can still test
// what open() and close() made of them.
std::string readAll(std::istream& in)
{
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return readAll(in);
}

std::string bigText()
{
    // 20000 lines of 20 to 24 bytes make 468890 bytes, about seven full pipe buffers, so a writer
    // has to wait for the program at the other end to read.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of the model\n";
    return text; // well above the 64 KiB of a pipe buffer
}

// Follows next() from the top of the stack, so the newest message comes first, as in the expected
// lists below.
std::vector<std::string> messages(VtMessageStack& stack)
{
    std::vector<std::string> texts;
    for (VtMessage* m = stack.top(); m; m = m->next()) texts.push_back(m->text().c_str());
    return texts;
}

// Fixture with a scratch folder. write() covers the whole life of an output stream, and
// fakeProgram() replaces a real compressor with a shell script whose exit status and reading
// habits the test chooses.
class CompStreamTest : public toolkit_test::ScratchDirTest {
protected:
    CompStreamTest() : ScratchDirTest("fenwix-compstream") {}

    // A script of that name in a bin folder put first on PATH.
    void fakeProgram(const std::string& name, const std::string& body)
    {
        std::string bin = dir + "/bin";
        fs::create_directories(bin);
        // The temporary stream is destroyed at the end of this statement, so the script is
        // complete and closed before anything tries to run it.
        std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(bin + "/" + name, fs::perms::owner_all);
        ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    }

    // False means that the open or the close failed. The result of close() counts because a
    // compressor's exit status is known only once its input has ended.
    bool write(const std::string& path, const std::string& text, VtMessageStack& stack)
    {
        VtCompOFStream out;
        if (out.open(path.c_str(), &stack) != std::ios::goodbit) return false;
        out << text;
        bool ok = out.close();
        EXPECT_TRUE(out.pipePath.isNull());
        return ok;
    }
};

TEST_F(CompStreamTest, RoundTripsThroughGzipAndCompress)
{
    const std::string text = bigText();
    struct Case {
        const char* name;
        unsigned char magic1;
    } cases[] = {{"out.mdl.gz", 0x8b}, {"out.mdl.Z", 0x9d}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VtMessageStack stack;
        ASSERT_TRUE(write(file(c.name), text, stack));
        EXPECT_FALSE(stack.hasMessages());
        std::string bytes = fileBytes(file(c.name));
        ASSERT_GT(bytes.size(), 2u);
        // Both formats start with 0x1f and differ in the second byte, 0x8b for gzip and 0x9d for
        // compress, which shows that the suffix chose the program.
        EXPECT_EQ((unsigned char)bytes[0], 0x1f);
        EXPECT_EQ((unsigned char)bytes[1], c.magic1);
        EXPECT_LT(bytes.size(), text.size());

        VtCompIFStream in;
        ASSERT_EQ(in.open(file(c.name).c_str(), &stack), std::ios::goodbit);
        EXPECT_TRUE(in.compressed);
        // Taken before close(), which leaves in.pipePath null, so that the path can still be
        // looked up afterwards.
        VtStr pipe = in.pipePath;
        ASSERT_FALSE(pipe.isNull());
        EXPECT_TRUE(VtIsNamedPipe(pipe));
        EXPECT_EQ(readAll(in), text);
        EXPECT_TRUE(in.close());
        EXPECT_TRUE(in.pipePath.isNull());
        EXPECT_FALSE(VtPathExists(pipe));
        EXPECT_FALSE(VtPathExists(VtPathDirName(pipe)));
        EXPECT_FALSE(stack.hasMessages());
    }
}

TEST_F(CompStreamTest, PipeLivesInAPrivateDirectory)
{
    VtCompOFStream out;
    VtMessageStack stack;
    ASSERT_EQ(out.open(file("p.gz").c_str(), &stack), std::ios::goodbit);
    VtStr dirName = VtPathDirName(out.pipePath);
    struct stat st;
    // lstat does not follow links, so a symbolic link to a directory would fail the check below.
    ASSERT_EQ(::lstat(dirName.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(VtPathDirName(dirName), VtStr(VtTempDirectory()));
    // The base name joins the stream's counter and the process id, as in compofstream3.1234 for
    // counter 3 in process 1234.
    std::string expected = "compofstream" + std::to_string(out.pipeNumber) + "." + std::to_string(::getpid());
    EXPECT_EQ(std::string(VtPathBaseName(out.pipePath).c_str()), expected);
    EXPECT_TRUE(out.close());
}

// The lookup order is the exact name, then .gz, then .Z. The files are created in reverse order
// and stay in place, so each new one takes over from the one before it.
TEST_F(CompStreamTest, FindsTheCompressedVariantOfAMissingFile)
{
    VtMessageStack stack;
    ASSERT_TRUE(write(file("scene.mdl.Z"), "from Z\n", stack));
    {
        VtCompIFStream in;
        ASSERT_EQ(in.open(file("scene.mdl").c_str(), &stack), std::ios::goodbit);
        EXPECT_TRUE(in.compressed);
        EXPECT_EQ(readAll(in), "from Z\n");
        EXPECT_TRUE(in.close());
    }
    ASSERT_TRUE(write(file("scene.mdl.gz"), "from gz\n", stack));
    {
        VtCompIFStream in;
        ASSERT_EQ(in.open(file("scene.mdl").c_str(), &stack), std::ios::goodbit);
        EXPECT_TRUE(in.compressed);
        EXPECT_EQ(readAll(in), "from gz\n"); // .gz is preferred
        EXPECT_TRUE(in.close());
    }
    std::ofstream(file("scene.mdl")) << "plain\n";
    {
        VtCompIFStream in;
        ASSERT_EQ(in.open(file("scene.mdl").c_str(), &stack), std::ios::goodbit);
        EXPECT_FALSE(in.compressed);
        EXPECT_TRUE(in.pipePath.isNull());
        EXPECT_EQ(readAll(in), "plain\n");
        EXPECT_TRUE(in.close());
    }
    EXPECT_TRUE(VtCompIFStream::canOpen(file("scene.mdl").c_str(), &stack));
    EXPECT_FALSE(stack.hasMessages());
}

// The last getline sets eofbit and failbit, so close() must not take fail() on its own as a read
// error.
TEST_F(CompStreamTest, ReadingAPlainFileToItsEndStillClosesCleanly)
{
    std::ofstream(file("lines.txt")) << "a\nb\n";
    VtMessageStack stack;
    VtCompIFStream in;
    ASSERT_EQ(in.open(file("lines.txt").c_str(), &stack), std::ios::goodbit);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) ++lines;
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(in.fail()); // the end of the file, not a fault
    EXPECT_TRUE(in.close());
    EXPECT_FALSE(stack.hasMessages());
}

// A name that already carries a suffix is not tried without it, so the existing x does not stand
// in for x.gz. This failure leaves no pipe path, unlike a missing program, which leaves the path
// set.
TEST_F(CompStreamTest, MissingCompressedFileGivesTheCheckMessages)
{
    std::ofstream(file("x")) << "exists without suffix\n";
    VtMessageStack stack;
    VtCompIFStream in;
    EXPECT_TRUE(in.open(file("x.gz").c_str(), &stack) & std::ios::failbit);
    EXPECT_TRUE(in.fail());
    std::vector<std::string> expected = {"Unable to open \"" + file("x.gz") + "\".", "File does not exist."};
    EXPECT_EQ(messages(stack), expected);
    EXPECT_TRUE(in.pipePath.isNull());
}

// A shell would treat the blanks, quotes, semicolon, dollar sign and backticks of the first name
// as syntax; the second name begins like an option.
TEST_F(CompStreamTest, FileNamesWithShellCharactersAreJustNames)
{
    fs::create_directories(file("names"));
    const std::string names[] = {"a b 'q\" ;touch pwned; $HOME `id`.mdl.gz", "-rf.mdl.Z"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        VtMessageStack stack;
        std::string path = file("names/" + name);
        ASSERT_TRUE(write(path, "content of " + name, stack));
        VtCompIFStream in;
        ASSERT_EQ(in.open(path.c_str(), &stack), std::ios::goodbit);
        EXPECT_EQ(readAll(in), "content of " + name);
        EXPECT_TRUE(in.close());
    }
    int count = 0;
    for (auto& entry : fs::directory_iterator(file("names"))) {
        (void)entry;
        ++count;
    }
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(fs::exists(file("names/pwned")));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(CompStreamTest, MissingProgramFailsWithItsMessageAndLeavesNoPipe)
{
    fs::create_directories(file("empty"));
    ::setenv("PATH", file("empty").c_str(), 1);
    VtMessageStack stack;
    // Declared outside the block so that the path outlives the stream, whose destructor must
    // remove the pipe and its directory after the failed open.
    VtStr pipe;
    {
        VtCompOFStream out;
        EXPECT_TRUE(out.open(file("out.mdl.gz").c_str(), &stack) & std::ios::failbit);
        pipe = out.pipePath;
        ASSERT_FALSE(pipe.isNull());
    }
    EXPECT_FALSE(VtPathExists(pipe));
    EXPECT_FALSE(VtPathExists(VtPathDirName(pipe)));
    ASSERT_TRUE(stack.hasMessages());
    EXPECT_EQ(std::string(stack.top()->text().c_str()),
              "Cannot find command 'gzip' to compress\n'" + file("out.mdl.gz") +
                  "'.\nThis command needs to be in your path.");

    // The input has to exist, otherwise open() stops at the file check and never looks for
    // uncompress.
    std::ofstream(file("in.Z")) << "x";
    stack.clear();
    VtCompIFStream in;
    EXPECT_TRUE(in.open(file("in.Z").c_str(), &stack) & std::ios::failbit);
    EXPECT_EQ(std::string(stack.top()->text().c_str()),
              "Cannot find command 'uncompress' to uncompress\n'" + file("in.Z") +
                  "'.\nThis command needs to be in your path.");
}

// The script reads all its input before it fails, so no write meets a closed pipe and the exit
// status alone tells close() that the save is lost.
TEST_F(CompStreamTest, FailingCompressorMakesTheSaveFail)
{
    fakeProgram("gzip", "cat >/dev/null\necho broken >&2\nexit 1");
    VtMessageStack stack;
    VtCompOFStream out;
    ASSERT_EQ(out.open(file("out.mdl.gz").c_str(), &stack), std::ios::goodbit);
    out << bigText();
    EXPECT_FALSE(out.close());
    EXPECT_TRUE(out.bad());
    std::vector<std::string> expected = {"Unable to compress file.",
                                         "The program \"gzip\" exited with status 1."};
    EXPECT_EQ(messages(stack), expected);
}

// Writing to a pipe that has lost its reader raises SIGPIPE, which by default ends the process.
// Here the loss has to show up as a failed stream and a message instead.
TEST_F(CompStreamTest, CompressorDyingEarlyIsAWriteFailureNotASignal)
{
    fakeProgram("gzip", "exit 2");
    VtMessageStack stack;
    VtCompOFStream out;
    ASSERT_EQ(out.open(file("out.gz").c_str(), &stack), std::ios::goodbit);
    std::string text = bigText();
    // Flushing pushes the text out of the stream's buffer, and up to 20 rounds of about 469 KB far
    // exceed what a pipe holds, so a write must meet the missing reader.
    for (int i = 0; i < 20 && out.good(); ++i) out << text << std::flush;
    EXPECT_FALSE(out.close());
    EXPECT_TRUE(out.fail());
    ASSERT_TRUE(stack.hasMessages());
    EXPECT_EQ(std::string(stack.top()->text().c_str()), "Unable to compress file.");
}

// open() succeeds because the damage shows only while gunzip is decoding. The reader merely gets
// less text than was saved, and the error appears when close() collects the outcome.
TEST_F(CompStreamTest, DamagedArchiveIsReportedOnClose)
{
    VtMessageStack stack;
    ASSERT_TRUE(write(file("cut.gz"), bigText(), stack));
    std::string bytes = fileBytes(file("cut.gz"));
    std::ofstream(file("cut.gz"), std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);

    VtCompIFStream in;
    ASSERT_EQ(in.open(file("cut.gz").c_str(), &stack), std::ios::goodbit);
    std::string got = readAll(in);
    EXPECT_LT(got.size(), bigText().size());
    EXPECT_FALSE(in.close());
    EXPECT_TRUE(in.bad());
    ASSERT_TRUE(stack.hasMessages());
    EXPECT_EQ(std::string(stack.top()->text().c_str()), "Unable to decompress file.");
}

// Taking one line leaves most of the 469 KB unread. Neither close() nor the destructor may report
// that as a damaged archive, so both blocks share a stack that must stay empty.
TEST_F(CompStreamTest, ReaderThatStopsEarlyStillClosesCleanly)
{
    VtMessageStack stack;
    ASSERT_TRUE(write(file("big.gz"), bigText(), stack));
    {
        VtCompIFStream in;
        ASSERT_EQ(in.open(file("big.gz").c_str(), &stack), std::ios::goodbit);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, "line 0 of the model");
        EXPECT_TRUE(in.close()); // drains the rest; the archive was sound
    }
    {
        VtCompIFStream in; // destroyed while the decompressor still writes
        ASSERT_EQ(in.open(file("big.gz").c_str(), &stack), std::ios::goodbit);
        std::string first;
        std::getline(in, first);
    }
    EXPECT_FALSE(stack.hasMessages());
}

// Opening a named pipe for reading normally waits for a writer, and this script exits without
// becoming one. The reader must get an empty stream, and the exit status comes out at close().
TEST_F(CompStreamTest, DecompressorThatNeverOpensThePipeDoesNotHang)
{
    fakeProgram("gunzip", "exit 3");
    std::ofstream(file("a.gz")) << "whatever";
    VtMessageStack stack;
    VtCompIFStream in;
    ASSERT_EQ(in.open(file("a.gz").c_str(), &stack), std::ios::goodbit);
    EXPECT_EQ(readAll(in), "");
    EXPECT_FALSE(in.close());
    std::vector<std::string> expected = {"Unable to decompress file.",
                                         "The program \"gunzip\" exited with status 3."};
    EXPECT_EQ(messages(stack), expected);
}

TEST_F(CompStreamTest, JpegStreamsRunTheJpegProgramsWithTheirOptions)
{
    fakeProgram("cjpeg", "echo \"args:$*\"\ncat");
    // printf repeats its format for each argument, so -gsi and the path each come out between
    // args: and a bar, and cat then adds the file named by the second argument.
    fakeProgram("djpeg", "printf 'args:%s|' \"$@\"\ncat \"$2\"");
    VtMessageStack stack;
    ASSERT_TRUE(write(file("photo.jpeg"), "pixels", stack));
    EXPECT_EQ(fileBytes(file("photo.jpeg")), "args:-gsi\npixels");
    VtCompIFStream in;
    ASSERT_EQ(in.open(file("photo.jpeg").c_str(), &stack), std::ios::goodbit);
    EXPECT_EQ(readAll(in), "args:-gsi|args:" + file("photo.jpeg") + "|args:-gsi\npixels");
    EXPECT_TRUE(in.close());
}

// Suffixes match by exact case and need something before the dot, so none of these names is
// compressed. They are relative because a folder in front would give .gz a longer path.
TEST_F(CompStreamTest, PlainNamesAreWrittenPlainly)
{
    VtMessageStack stack;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0); // ".gz" alone has nothing before the dot
    for (const char* name : {"out.mdl", ".gz", "photo.JPEG", "a.GZ"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(write(name, "plain text", stack));
        EXPECT_EQ(fileBytes(file(name)), "plain text");
    }
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_FALSE(stack.hasMessages());
}

// The real pipe goes into its own private directory, so the same base name directly in the shared
// directory neither blocks the stream nor gets removed with it.
TEST_F(CompStreamTest, PreCreatedPipeNameIsNotDeleted)
{
    // Somebody else's file with the name that a stream of this process
    // would have had in the shared temporary directory.
    std::string name = std::string(VtTempDirectory()) + "/compofstream" +
                       std::to_string(vtCompOFStreamCount) + "." + std::to_string(::getpid());
    std::ofstream(name) << "not ours";
    {
        VtMessageStack stack;
        ASSERT_TRUE(write(file("o.gz"), "data", stack));
    }
    EXPECT_EQ(fileBytes(name), "not ours");
    ::unlink(name.c_str());
}

// Numbers are handed out on construction, before any open, and in declaration order. Only
// differences are compared, since streams of earlier tests may have moved the counters.
TEST_F(CompStreamTest, CountersNumberEachDirectionOnItsOwn)
{
    VtCompIFStream in1, in2;
    VtCompOFStream out1, out2;
    EXPECT_EQ(in2.pipeNumber, in1.pipeNumber + 1);
    EXPECT_EQ(out2.pipeNumber, out1.pipeNumber + 1);
    EXPECT_FALSE(in1.compressed);
    EXPECT_TRUE(in1.pipePath.isNull());
}

// A pipe's reader sees the end only when every write end is closed. b's gzip starts while a is
// open for writing, so it must not inherit that descriptor.
TEST_F(CompStreamTest, TwoCompressorsAtOnceDoNotKeepEachOtherOpen)
{
    VtMessageStack stack;
    VtCompOFStream a, b;
    ASSERT_EQ(a.open(file("a.gz").c_str(), &stack), std::ios::goodbit);
    ASSERT_EQ(b.open(file("b.gz").c_str(), &stack), std::ios::goodbit);
    a << "first";
    b << "second";
    EXPECT_TRUE(a.close()); // would hang if b's gzip held a's pipe open
    EXPECT_TRUE(b.close());
    VtCompIFStream in;
    ASSERT_EQ(in.open(file("a.gz").c_str(), &stack), std::ios::goodbit);
    EXPECT_EQ(readAll(in), "first");
}

// The two functions disagree on purpose-built rows: jpeg counts as compressed yet stays in the
// stripped name, while .gz alone is not compressed yet strips to an empty name.
TEST(CompStreamSuffix, Table)
{
    struct Case {
        const char* path;
        bool compressed;
        const char* extension;
        const char* stripped;
        const char* suffix; // null: the null string
    } cases[] = {
        {"a.Z", true, "Z", "a", ".Z"},
        {"scene.mdl.gz", true, "gz", "scene.mdl", ".gz"},
        {"a.jpeg", true, "jpeg", "a.jpeg", nullptr},
        {".gz", false, "", "", ".gz"},
        {"photo.JPEG", false, "", "photo.JPEG", nullptr},
        {"a.GZ", false, "", "a.GZ", nullptr},
        {"a.gzip", false, "", "a.gzip", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The marker shows whether the output was written: VtCompressionExtension leaves it alone
        // for an uncompressed name, while VtStripCompressionSuffix sets a null string in the rows
        // where it strips nothing.
        VtStr extension("untouched");
        EXPECT_EQ(VtCompressionExtension(c.path, &extension), c.compressed);
        EXPECT_EQ(std::string(extension.c_str()), c.compressed ? c.extension : "untouched");
        VtStr suffix("untouched");
        EXPECT_EQ(std::string(VtStripCompressionSuffix(c.path, &suffix).c_str()), c.stripped);
        if (c.suffix)
            EXPECT_EQ(std::string(suffix.c_str()), c.suffix);
        else
            EXPECT_TRUE(suffix.isNull());
    }
    // This two-character name comes back unchanged and the suffix keeps its old value instead of
    // becoming null.
    VtStr suffix("kept");
    EXPECT_EQ(VtStripCompressionSuffix("ab", &suffix), VtStr("ab"));
    EXPECT_EQ(suffix, VtStr("kept"));
}

} // namespace
