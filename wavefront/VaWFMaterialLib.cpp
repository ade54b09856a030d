// The MTL reader and writer.
#include "wavefront/VaWFMaterialLib.h"

#include "model/VaMaterial.h"
#include "toolkit/VtCompStream.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaWFReadDetail.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>

using namespace vawf_detail;

// ---------------------------------------------------------------- library records

VaWFMaterialLib& VaWFMaterialLib::operator=(const VaWFMaterialLib& other)
{
    // clear() below deletes the materials of this library, so assigning a library to itself would
    // lose them before they could be copied. The copy is deep: appendMaterial allocates a new
    // record for each entry, and neither library points into the other.
    if (this == &other) return *this;
    clear();
    path = other.path;
    directory = other.directory;
    for (int i = 0; i < other.materials.count(); ++i) appendMaterial(*other.materials[i]);
    return *this;
}

void VaWFMaterialLib::clear()
{
    // The list holds owning raw pointers, so the records are deleted before the list drops them.
    // Pointers handed out earlier by findMaterial end here.
    path = VtFileStamp();
    for (int i = 0; i < materials.count(); ++i) delete materials[i];
    materials.clear();
}

VaWFMaterial* VaWFMaterialLib::findMaterial(const VtStr& name) const
{
    // The comparison is exact, and with duplicate names the earliest entry in file order wins. The
    // result still belongs to the library.
    for (int i = 0; i < materials.count(); ++i)
        if (materials[i]->name == name) return materials[i];
    return nullptr;
}

// ---------------------------------------------------------------- reading

namespace {

// Accepts a word only when the number uses it up to its last character, so "0.5" passes and "0.5x"
// does not. On failure out keeps its old value.
bool wholeFinite(const std::string& word, float* out)
{
    double v = 0;
    const char* end = nullptr;
    if (!parseFinite(word.c_str(), &v, &end) || *end) return false;
    *out = float(v);
    return true;
}

bool isNumber(const std::string& word)
{
    float f;
    return wholeFinite(word, &f);
}

// How many arguments follow a texture-map option; -1 for no known option.
// Negative counts mean "up to that many numbers".
int optionArguments(const std::string& option)
{
    static const struct {
        const char* name;
        int count;
    } table[] = {{"-o", -3},     {"-s", -3},     {"-t", -3},      {"-mm", 2},     {"-bm", 1},
                 {"-boost", 1},  {"-texres", 1}, {"-clamp", 1},   {"-blendu", 1}, {"-blendv", 1},
                 {"-cc", 1},     {"-imfchan", 1}, {"-type", 1}};
    // The match is exact, including case. A negative entry such as -3 for "-o" tells mapFileName
    // to take numbers until three are read or another word turns up.
    for (const auto& o : table)
        if (option == o.name) return o.count;
    // Marks a word that is not in the table. mapFileName tests for this same number, so the two
    // must change together.
    return 0x7fff;
}

// The file name of a map_Kd or map_d line: known options with their
// arguments skipped, the trimmed rest (blanks allowed).
std::string mapFileName(const std::string& text)
{
    size_t p = 0;
    auto skipBlanks = [&]() {
        while (p < text.size() && std::isspace((unsigned char)text[p])) ++p;
    };
    auto wordAt = [&](size_t at) {
        size_t e = at;
        while (e < text.size() && !std::isspace((unsigned char)text[e])) ++e;
        return text.substr(at, e - at);
    };
    // With "-o 1 2 my tex.png" the first pass takes "-o", 1 and 2 and stops at "my", which is no
    // number. The second pass finds that "my" is no option and leaves the loop, so the name is "my
    // tex.png". An unknown option also ends the loop and becomes part of the name.
    for (;;) {
        skipBlanks();
        std::string option = wordAt(p);
        int n = optionArguments(option);
        if (option.empty() || option[0] != '-' || n == 0x7fff) break;
        p += option.size();
        bool upTo = n < 0;
        int count = upTo ? -n : n;
        for (int i = 0; i < count; ++i) {
            skipBlanks();
            std::string arg = wordAt(p);
            // Only the "up to" options test their arguments. A fixed count takes whatever words
            // follow, which is how "-clamp on" skips "on". The break leaves p at the start of the
            // word that was refused.
            if (arg.empty() || (upTo && !isNumber(arg))) break;
            p += arg.size();
        }
    }
    return trim(text.substr(p < text.size() ? p : text.size()));
}

// Reads one stream into a library. run() fetches keywords and statement() handles the rest of each
// line, leaving its text in the member line, where number() finds it. The reader keeps references
// and a plain stack pointer, so all three must outlive it.
class MtlReader {
public:
    MtlReader(VaWFMaterialLib& l, std::istream& s, VtMessageStack* st) : lib(l), is(s), stack(st) {}

    void run();

private:
    bool statement(const std::string& kw);
    bool number(const char* failure, VtOptional<float>& out, bool haloAllowed);
    // Attributes belong to the last material in the list, so newmtl must add its record before the
    // lines that follow it are handled.
    VaWFMaterial* current() const { return lib.materials.count() > 0 ? lib.materials[lib.materials.count() - 1] : nullptr; }

    VaWFMaterialLib& lib;
    std::istream& is;
    VtMessageStack* stack;
    std::string line;
};

void MtlReader::run()
{
    // Only the material list is replaced; the path and directory of the library stay as they were.
    for (int i = 0; i < lib.materials.count(); ++i) delete lib.materials[i];
    lib.materials.clear();
    std::string kw;
    for (;;) {
        // Exporters indent the attributes of a material: leading blanks are
        // not part of a keyword.
        int c;
        while ((c = is.peek()) == ' ' || c == '\t') is.get();
        if (!readKeyword(is, kw)) return;
        // A failed statement ends the whole read. Materials completed before it, and the one in
        // progress, stay in the list.
        if (!statement(kw)) return;
    }
}

bool MtlReader::number(const char* failure, VtOptional<float>& out, bool haloAllowed)
{
    std::string words[2];
    int n = 0;
    splitWords(line, words, 2, &n);
    // For "d -halo 0.5" the value is the second word, so at becomes 1. A lone "-halo" gives n = 1
    // and at = 1, which the test below reports as a missing value.
    int at = haloAllowed && n > 0 && words[0] == "-halo" ? 1 : 0;
    float v = 0;
    if (at >= n || !wholeFinite(words[at], &v)) {
        VtError(stack, failure);
        return false;
    }
    out = v;
    return true;
}

bool MtlReader::statement(const std::string& kw)
{
    // Each keyword handled below must also be in this list, or its line is skipped as unknown. A
    // keyword added here without a branch of its own would fall through to the refl code at the
    // end.
    static const char* const known[] = {"newmtl", "Ka", "Kd", "Ks", "Ns", "d", "map_Kd", "refl", "map_d"};
    bool isKnown = false;
    for (const char* k : known) isKnown = isKnown || kw == k;
    if (!isKnown) {  // illum, Tf, Ni and statements we do not use
        skipLine(is);
        return true;
    }
    bool tooLong = false;
    // The line is consumed before any branch may return, so the stream stands at the next
    // statement even when the text is ignored.
    const bool lineRead = readLine(is, line, stack, &tooLong);
    if (tooLong) return false;
    if (kw == "newmtl") {
        std::string name;
        int n = 0;
        splitWords(line, &name, 1, &n);
        if (n == 0) {
            VtError(stack, "Unable to read material name.");
            return false;
        }
        // Nothing checks for an existing material of that name: a repeated newmtl starts a second
        // record.
        lib.materials.add(new VaWFMaterial(name.c_str()));
        return true;
    }
    VaWFMaterial* m = current();
    if (!m) return true;  // an attribute before the first newmtl has no material
    if (kw == "Ka" || kw == "Kd" || kw == "Ks") {
        const char* attribute = kw == "Ka" ? "ambient" : (kw == "Kd" ? "diffuse" : "specular");
        VaWFOptionalColor& color = kw == "Ka" ? m->ambient : (kw == "Kd" ? m->diffuse : m->specular);
        float r, g, b;
        // VaWFReadColor returns false both for forms it passes over silently and for real errors.
        // The top message before and after tells them apart: "Kd spectral x" leaves the stack as
        // it was and reading goes on with the colour unset, while "Kd red" pushes an error and
        // stops the read.
        VtMessage* before = stack->top();
        if (VaWFReadColor(attribute, line, &r, &g, &b, stack)) color.set(r, g, b);
        return stack->top() == before || !stack->topIsError();
    }
    if (kw == "Ns") return number("Unable to read shininess attribute.", m->shininess, false);
    if (kw == "d") return number("Unable to read alpha attribute.", m->alpha, true);
    if (kw == "map_Kd" || kw == "map_d") {
        // Names may contain blanks, so the text is not split into words here. A line with nothing
        // but options yields an empty name, which is an error.
        std::string name = mapFileName(line);
        if (name.empty()) {
            VtError(stack, kw == "map_Kd" ? "Unable to read texture attribute." : "Unable to read dissolve attribute.");
            return false;
        }
        (kw == "map_Kd" ? m->textureMap : m->dissolveMap) = name.c_str();
        return true;
    }
    // refl: the text after the last blank; the blank after the keyword counts.
    if (!lineRead) {
        VtError(stack, "Unable to read reflection attribute.");
        return false;
    }
    std::string text = line;
    while (!text.empty() && std::isspace((unsigned char)text.back())) text.pop_back();
    // For "refl -type sphere sky.png" the last blank stands before "sky.png", and only that part
    // is kept. Trailing white space has to go first, or the search would find a blank with nothing
    // after it.
    size_t space = text.rfind(' ');
    if (space == std::string::npos || space + 1 >= text.size()) {
        VtError(stack, "Invalid reflection parameters.");
        return false;
    }
    m->reflectionMap = text.substr(space + 1).c_str();
    return true;
}

}  // namespace

bool VaWFReadColor(const char* attribute, const std::string& text, float* r, float* g, float* b, VtMessageStack* stack)
{
    // There is room for one word more than the three components; a fourth word is never looked at.
    std::string words[4];
    int n = 0;
    splitWords(text, words, 4, &n);
    if (n == 0) {
        VtErrorF(stack, "Unable to read data from %s attribute section.", attribute);
        return false;
    }
    // These two words are matched without regard to case, unlike the statement keywords.
    if (strcasecmp(words[0].c_str(), "spectral") == 0 || strcasecmp(words[0].c_str(), "xyz") == 0) return false;
    if (!wholeFinite(words[0], r)) {
        VtErrorF(stack, "Unknown keyword '%s' in the %s attribute section.", words[0].c_str(), attribute);
        return false;
    }
    // A line "Kd 0.8" gives (0.8, 0.8, 0.8).
    if (n == 1) {  // one value stands for all three
        *g = *b = *r;
        return true;
    }
    // Two values are an error, as neither rule covers them. By now r is already written, and g may
    // be too, so callers must use the results only when true is returned.
    if (n < 3 || !wholeFinite(words[1], g) || !wholeFinite(words[2], b)) {
        VtErrorF(stack, "Unable to read data from %s attribute section.", attribute);
        return false;
    }
    return true;
}

void VaWFMaterialLib::readStream(std::istream& is, VtMessageStack* stack)
{
    // The reader calls the stack directly, for instance to compare its top message, so null is
    // replaced by the global stack first.
    if (!stack) stack = &vtMessages;
    MtlReader(*this, is, stack).run();
}

void VaWFMaterialLib::read(const VtStr& file, VtMessageStack* stack)
{
    if (!stack) stack = &vtMessages;
    // If the file cannot be read or opened, the function returns before parsing, and the materials
    // already in the library are kept.
    if (!VtCheckReadable(file, stack)) return;
    std::ifstream in(file.c_str(), std::ios::in | std::ios::binary);
    if (!in) {
        stack->pushErrorF("Unable to open \"%s\".", file.c_str());
        return;
    }
    readStream(in, stack);
    // The reader's own error stays on the stack beneath this one, which adds the file name. The
    // path is recorded after a failed parse as well; readFor resets it by calling clear().
    if (stack->topIsError()) stack->pushErrorF("Unable to read \"%s\".", file.c_str());
    path = VtFileStamp(file);
    path.update();
}

// ---------------------------------------------------------------- writing

void VaWFMaterialLib::writeStream(std::ostream& os) const
{
    // An attribute that was never set writes no line, so reading the output back leaves it unset
    // instead of giving it a default.
    auto color = [&os](const char* tag, const VaWFOptionalColor& c) {
        if (!c.isSet()) return;
        os << tag << ' ' << c.color().r << ' ' << c.color().g << ' ' << c.color().b << '\n';
    };
    for (int i = 0; i < materials.count(); ++i) {
        const VaWFMaterial& m = *materials[i];
        if (i > 0) os << '\n';
        os << "newmtl " << (m.name.isNull() ? "" : m.name.c_str()) << '\n';
        color("Ka", m.ambient);
        color("Kd", m.diffuse);
        color("Ks", m.specular);
        if (!m.shininess.isEmpty()) os << "Ns " << m.shininess.value() << '\n';
        if (!m.alpha.isEmpty()) os << "d " << m.alpha.value() << '\n';
    }
}

void VaWFMaterialLib::write(const VtStr& file, VtMessageStack* stack) const
{
    if (!stack) stack = &vtMessages;
    if (!VtCheckWritable(file, &vtMessages)) return;
    VtOFStream out(file.c_str());
    if (!out) {
        stack->pushErrorF("Unable to open '%s'.", file.c_str());
        return;
    }
    writeStream(out);
    // Output is buffered, so a write error may not show until the flush. The state is saved before
    // close(), and fail() then covers the close itself.
    out.flush();
    bool ok = out.good();
    out.close();
    if (!ok || out.fail() || stack->topIsError()) stack->pushErrorF("Unable to write '%s'.", file.c_str());
}
