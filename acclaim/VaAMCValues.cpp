// AMC timecode specifications and values, and the channel values of the
// root and bone lines.
#include "acclaim/VaAMC.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtTagReader.h"
#include "toolkit/VtTimecode.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <strings.h>

// -------------------------------------------------------------- timecode

void VaAMCTimecodeSpec::write(std::ostream& os) const
{
    // No line end is written; that is left to the caller. Each extra word brings its own leading
    // blank.
    os << (name.isNull() ? "" : name.c_str()) << ' ';
    if (unknownRate) {
        os << "unknown";
    } else {
        VtWriteFixed(os, 3, rate);
        // The explicit non-drop mark wins if both flags are set. Either suffix is attached to the
        // rate without a blank, and an unknown rate gets none.
        if (noDropFrameMark) os << "--";
        else if (dropFrame) os << "df";
    }
    for (int i = 0; i < words.count(); ++i) os << ' ' << words[i].c_str();
}

bool VaAMCTimecodeSpec::operator==(const VaAMCTimecodeSpec& o) const
{
    // The rate is compared exactly, so a specification with a NaN rate is not even equal to
    // itself. The extra words have to match in order.
    if (name != o.name || unknownRate != o.unknownRate || !(rate == o.rate) || noDropFrameMark != o.noDropFrameMark ||
        dropFrame != o.dropFrame || words.count() != o.words.count())
        return false;
    for (int i = 0; i < words.count(); ++i)
        if (words[i] != o.words[i]) return false;
    return true;
}

// Drops the digits in front of the point, because the fraction follows directly on the frame
// number: 0.25 is formatted as 0.2500 and appended as .2500.
static void appendFraction(VtStr& out, float fraction)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", double(fraction));
    const char* point = std::strchr(text, '.');
    if (point) out.append(point);
}

void VaAMCTimecode::toText(VtStr& out) const
{
    // The dashes stand in for all four fields, and the last separator still shows drop-frame by a
    // semicolon.
    if (unknown) {
        out = dropFrame ? "--:--:--;--" : "--:--:--:--";
        if (fraction > 0.0f) appendFraction(out, fraction);
        return;
    }
    // A fraction of exactly 0 is passed on as -1, the same value the word reader uses for no
    // fraction, so the two cases give the same text.
    out = VtPackedTimecodeToText(packed, dropFrame, false, fraction > 0.0f ? fraction : -1.0f);
}

void VaAMCTimecode::write(std::ostream& os) const
{
    VtStr text;
    toText(text);
    os << text.c_str();
}

// Turns two dashes into -1 and otherwise demands a whole decimal number: "12x" is refused because
// strtol stops before the end. The limit of one million either way keeps the conversion to int
// exact and also catches overflow, where strtol returns its extreme value.
static bool timecodePart(const std::string& text, int* out)
{
    if (text == "--") {
        *out = -1;
        return true;
    }
    // Needs its own test, since strtol on empty text also stops at the terminator and would pass
    // as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < -1000000 || v > 1000000) return false;
    *out = int(v);
    return true;
}

// Cuts the word apart from the left: "01:02:03;04.5" becomes 1, 2, 3 and 4 with drop-frame and a
// fraction of 0.5. The value is assigned only after the checks, so a refused word leaves it as it
// was. adjusted may be null, and it is only ever set to true, so the caller has to clear it
// beforehand.
void VaAMCReadTimecodeWord(VaAMCTimecode& value, const VtStr& word, const VaAMCTimecodeSpec& spec, bool* adjusted)
{
    auto fail = [&]() { VtGlobalErrorF("Invalid value \"%s\" for timecode.", word.c_str()); };
    float rate = spec.unknownRate ? -1.0f : spec.rate;
    std::string rest = word.c_str();
    size_t colon = rest.find(':');
    if (colon == std::string::npos) return fail();
    std::string hours = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
    colon = rest.find(':');
    if (colon == std::string::npos) return fail();
    std::string minutes = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
    // Only the text after the second colon is searched, so a semicolon between hours and minutes
    // does not mark drop-frame.
    bool dropFrame = rest.find(';') != std::string::npos;
    size_t sep = rest.find_first_of(":;");
    if (sep == std::string::npos) return fail();
    std::string seconds = rest.substr(0, sep);
    rest = rest.substr(sep + 1);
    std::string frames = rest;
    std::string fractionText;
    bool hasFraction = false;
    size_t point = rest.find('.');
    if (point != std::string::npos) {
        frames = rest.substr(0, point);
        // The fraction is rebuilt as a number of its own: frames "04.25" give "0.25". A second
        // point, as in "04.2.5", stops strtof early and is refused below.
        fractionText = "0." + rest.substr(point + 1);
        hasFraction = true;
    }
    int h, m, s, f;
    if (!timecodePart(hours, &h) || !timecodePart(minutes, &m) || !timecodePart(seconds, &s) ||
        !timecodePart(frames, &f))
        return fail();
    float fraction = -1.0f;
    if (hasFraction) {
        char* end = nullptr;
        fraction = std::strtof(fractionText.c_str(), &end);
        if (*end != '\0' || !std::isfinite(fraction)) return fail();
        // A long run of nines rounds up to 1.0 in single precision. It is moved to the nearest
        // float below 1, so that such a fraction is accepted instead of failing the range check.
        if (fraction == 1.0f) fraction = std::nextafter(1.0f, 0.0f);
        if (fraction < 0.0f || fraction >= 1.0f) return fail();
    }
    // Hours, minutes and seconds must all be dashes for an unknown time. The frames part only had
    // to parse. A fraction makes no sense here and is refused.
    if (h == -1 && m == -1 && s == -1) {
        if (hasFraction) return fail();
        value.unknown = true;
        value.packed = 0;
        return;
    }
    // A rate the packed timecode cannot carry (a specification made in
    // memory; the header reader refuses one) fails like a bad value, before
    // it is turned into an int.
    const float rounded = rate == -1.0f ? 30.0f : std::floor(rate + 0.5f);
    // An unknown rate counts as 30. Others are rounded to the nearest whole number, so 29.97
    // becomes 30 and 23.976 becomes 24. The condition is phrased so that a NaN rate fails too.
    if (!(rounded >= 0.0f && rounded <= float(vtTimecodeMaxFps))) return fail();
    int fps = int(rounded);
    VtTimecodeParts parts(h, m, s, f, fps);
    bool wasAdjusted = false;
    // An invalid time gets a second try with the last frame of its second: at 30 frames per
    // second, frame 30 becomes 29 and the change is reported through adjusted. If the time is
    // still invalid, the frame was not the cause and the word is refused.
    if (!parts.isValid()) {
        parts.frame = fps - 1;
        if (!parts.isValid()) return fail();
        wasAdjusted = true;
    }
    if (wasAdjusted && adjusted) *adjusted = true;
    value.unknown = false;
    value.packed = parts.pack();
    value.fraction = fraction;
    value.dropFrame = dropFrame;
}

void VaAMCReadTimecode(VaAMCTimecode& value, std::istream& in, const VaAMCTimecodeSpec& spec, bool* adjusted,
                       VtMessageStack* stack)
{
    VtStr word;
    // A missing word is reported on stack, but a malformed one goes through the global messages,
    // so a caller has to look at both. In either case value stays unchanged.
    word.readWord(in);
    if (word.isNull() || word.length() == 0) {
        VtError(stack, "Unable to read timecode.");
        return;
    }
    VaAMCReadTimecodeWord(value, word, spec, adjusted);
}

// --------------------------------------------------------- channel values

VtStr VaAMCStripComment(const VtStr& text)
{
    int hash;
    // Text without a comment is returned unaltered, trailing blanks included. Blanks are trimmed
    // only where a comment was cut off.
    if (text.isNull() || !text.findChar('#', &hash)) return text;
    VtStr cut = text.left(hash);
    cut.trimRight();
    return cut;
}

VtStr VaAMCJoinNames(const std::set<VtStr>& names)
{
    // Starting from "" makes an empty set give empty text instead of a null string. The set itself
    // supplies the sorting and the absence of duplicates.
    VtStr out("");
    bool first = true;
    for (const VtStr& n : names) {
        if (!first) out.append(" ");
        out.append(n.isNull() ? "" : n.c_str());
        first = false;
    }
    return out;
}

void VaAMCWarnMissingAttributes(const char* typeName, const std::set<VtStr>& names)
{
    VtStr text;
    text.format("The following roots/bones do not specify expected %s values for one or more attributes: ", typeName);
    text.append(VaAMCJoinNames(names));
    VtGlobalWarning(text);
}

// Numbers are held as double whatever their kind, so a Float has to be tested after narrowing:
// 1e300 is finite as a double but infinite as a float. Unknown values and the remaining kinds are
// never invalid.
bool VaAMCChannelValue::isInvalidNumber() const
{
    if (unknown) return false;
    if (kind == Double) return !std::isfinite(number);
    if (kind == Float) return !std::isfinite(float(number));
    return false;
}

// The common path behind write(), writeChecked() and shown(); they differ in where errors go. A
// number that is not finite puts nothing in the stream, only a message on the stack.
static void writeValue(std::ostream& os, const VaAMCChannelValue& v, VtMessageStack* stack)
{
    if (v.unknown) {
        os << "unknown";
        return;
    }
    switch (v.kind) {
    case VaAMCChannelValue::Float: {
        float f = float(v.number);
        if (std::isnan(f)) return VtError(stack, "Single precision floating point value is not a number (nan).");
        // "inf" is refused by the reader: no writer may put it in a file.
        if (std::isinf(f)) return VtError(stack, "Invalid single precision floating point value (inf).");
        VtWriteFloatExact(os, f);
        return;
    }
    case VaAMCChannelValue::Double:
        if (std::isnan(v.number)) return VtError(stack, "Double precision floating point value is not a number (nan).");
        if (std::isinf(v.number)) return VtError(stack, "Invalid double precision floating point value (inf).");
        // The shortest text that reads back to the same double: a value read
        // as "9.37216" is written so again, not as 9.372159999999999.
        VtWriteDoubleShortest(os, v.number);
        return;
    case VaAMCChannelValue::Int:
        // Rounds to the nearest whole number with halves going up: 2.5 gives 3 and -2.5 gives -2.
        os << static_cast<long long>(std::floor(double(float(v.number)) + 0.5));
        return;
    case VaAMCChannelValue::Bool:
        os << (v.number != 0.0 || std::isnan(v.number) ? "true" : "false");
        return;
    case VaAMCChannelValue::String:
        // The text goes out without escaping. This suits positional data, whose reader strips just
        // the outer quotes; the by-channel writer escapes strings itself and does not come here
        // for them.
        os << '"' << (v.text.isNull() ? "" : v.text.c_str()) << '"';
        return;
    case VaAMCChannelValue::Word:
        os << (v.text.isNull() ? "" : v.text.c_str());
        return;
    default:
        return;
    }
}

void VaAMCChannelValue::write(std::ostream& os, VtMessageStack* stack) const { writeValue(os, *this, stack); }
void VaAMCChannelValue::writeChecked(std::ostream& os) const { writeValue(os, *this, &vtMessages); }

VtStr VaAMCChannelValue::shown() const
{
    // Errors land in a throwaway stack, so showing a NaN yields empty text and leaves no error
    // behind for later checks.
    VtOSStream os;
    VtMessageStack dropped;
    writeValue(os, *this, &dropped);
    return os.toStr();
}

// The rest of the line, joined with continuation lines ending in '\'.
static bool readValueLine(std::istream& in, VtStr& out)
{
    std::string text;
    for (;;) {
        std::string piece;
        std::getline(in, piece);
        // At the end of the input getline fails as well, which simply means an empty line. Only a
        // failure without end of file is an error.
        if (!in && !in.eof()) {
            VtGlobalError("Unable to read values for root/bone.");
            return false;
        }
        // The carriage return has to go before the backslash test, or continuation lines with CR
        // LF endings would not be recognised.
        if (!piece.empty() && piece.back() == '\r') piece.pop_back();
        // Pieces are joined without a blank: a line "1 2\" followed by "3" reads as "1 23". On a
        // last line without a line end there is nothing to join, so the backslash stays in the
        // text.
        if (!piece.empty() && piece.back() == '\\' && !in.eof()) {
            piece.pop_back();
            text += piece;
            continue;
        }
        text += piece;
        break;
    }
    VtStr s(text.c_str());
    s.trimRight();
    out = s;
    return true;
}

// The nth word fills the nth slot. Existing slots are overwritten from the front and the array is
// cut to the number read at the end, so a group may be reused from one frame to the next.
static void readPositional(VaAMCDOFGroup& group, const VtStr& line)
{
    VtISStream in(line.c_str());
    int n = 0;
    auto slot = [&]() -> VaAMCChannelValue& {
        // n never exceeds the count, so one growth step always makes room: with 6 values and n at
        // 6 the length becomes 12. The returned reference must be used before the next call, which
        // may grow the array again.
        if (n >= group.values.count()) group.values.setLength(group.values.count() + 6);
        return group.values[n];
    };
    for (;;) {
        int c;
        while ((c = in.peek()) != EOF && std::isspace(c)) in.get();
        if (c == EOF) break;
        // A comment is recognised only where a word would start; a '#' inside a word belongs to
        // the word.
        if (c == '#') break;
        if (c == '"') {
            VtStr quoted;
            VaAMCReadQuotedText(in, quoted);
            if (VtGlobalErrorPending()) break;
            VaAMCChannelValue& v = slot();
            v = VaAMCChannelValue();
            v.kind = VaAMCChannelValue::String;
            // Cuts off the surrounding quotes: a text of length 4 keeps the 2 characters in the
            // middle, and a bare pair of quotes gives empty text instead of a null string.
            v.text = quoted.length() <= 2 ? VtStr("") : quoted.substr(1, quoted.length() - 2);
            ++n;
            continue;
        }
        std::string word;
        char previous = 0;
        bool badQuote = false;
        while ((c = in.peek()) != EOF && !std::isspace(c)) {
            in.get();
            if (c == '"' && previous != '\\') badQuote = true;
            word += char(c);
            previous = char(c);
        }
        if (badQuote) {
            VtGlobalError("Unexpected '\"' encountered.");
            group.values.setLength(n);
            return;
        }
        VaAMCChannelValue& v = slot();
        // Must come before the number test, which would file it as a plain word. Only the flag,
        // text and number are set here; the other fields of a reused slot remain, whereas the
        // other branches start from a fresh value.
        if (word.size() == 7 && strcasecmp(word.c_str(), "unknown") == 0) {
            v.unknown = true;
            v.text = VtStr();
            v.number = 0.0;
            ++n;
            continue;
        }
        char* end = nullptr;
        double number = std::strtod(word.c_str(), &end);
        // The whole word has to be a number, so "12abc" is kept as a Word.
        if (end != word.c_str() && *end == '\0') {
            // strtod accepts "nan" and "inf", and turns an overflow such as 1e999 into infinity.
            // Both are refused here, in line with the writer.
            if (std::isnan(number)) return VtGlobalError("Invalid floating point value (nan).");
            if (std::isinf(number)) return VtGlobalError("Invalid floating point value (inf).");
            v = VaAMCChannelValue();
            v.number = number;
        } else {
            v = VaAMCChannelValue();
            v.kind = VaAMCChannelValue::Word;
            v.text = word.c_str();
        }
        ++n;
    }
    group.values.setLength(n);
}

// Reads name=value pairs and appends them in the order of the line, so unlike in positional data
// each value carries its channel name and the sequence is free.
static void readByChannel(VaAMCDOFGroup& group, const VtStr& line)
{
    group.values.clear();
    VtStr rest = VaAMCStripComment(line);
    std::set<std::string> seen;
    VtMessageStack quiet;
    for (;;) {
        if (rest.isNull()) break;
        rest.trimLeft();
        if (rest.length() == 0) break;
        VtStr channel = VtParseIdentifier(rest, &vtMessages);
        if (channel.isNull()) return;
        // Names may have several parts joined by '.' or ':'. The loop gathers them into one
        // channel name, and a part must follow its separator directly: "a.b" is accepted, "a. b"
        // is not.
        while (!rest.isNull() && rest.length() > 0 && (rest.c_str()[0] == '.' || rest.c_str()[0] == ':')) {
            char sep[2] = {rest.c_str()[0], 0};
            rest = rest.dropLeft(1);
            if (rest.length() == 0 || std::isspace(static_cast<unsigned char>(rest.c_str()[0]))) {
                VtGlobalErrorF("Invalid channel name \"%s\".", (channel + sep).c_str());
                return;
            }
            VtStr more = VtParseIdentifier(rest, &vtMessages);
            if (more.isNull()) return;
            channel = channel + sep + more;
        }
        std::string key = channel.c_str();
        // Duplicates are found regardless of case, so TX and tx clash, while the stored channel
        // keeps the spelling of the line.
        for (char& ch : key) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (!seen.insert(key).second) {
            VtGlobalErrorF("Channel name \"%s\" used more than once.", channel.c_str());
            return;
        }
        if (!VtParseExpect(rest, "=", &vtMessages)) return;
        rest.trimLeft();
        if (rest.length() == 0) {
            VtGlobalErrorF("No value given for \"%s\".", channel.c_str());
            return;
        }
        VaAMCChannelValue v;
        v.channel = channel;
        if (rest.c_str()[0] == '"') {
            VtStr text;
            // The parser's own messages go to the quiet stack, so that the user sees only the one
            // naming the channel.
            if (!VtParseQuotedString(rest, text, &quiet)) {
                VtGlobalErrorF("Unable to read value for \"%s\".", channel.c_str());
                return;
            }
            v.kind = VaAMCChannelValue::String;
            v.text = text;
            group.values.append(v);
            continue;
        }
        // The number is tried on a copy, so a failed attempt leaves rest intact for the word
        // reader below. It must end at a blank or at the end of the line; "12abc" therefore falls
        // through and becomes a Word.
        VtStr probe = rest;
        double number = 0.0;
        if (VtParseDouble(probe, &number, false) &&
            (probe.length() == 0 || std::isspace(static_cast<unsigned char>(probe.c_str()[0])))) {
            v.number = number;
            rest = probe;
            group.values.append(v);
            continue;
        }
        std::string word;
        const char* p = rest.c_str();
        char previous = 0;
        bool badQuote = false;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) {
            if (*p == '"' && previous != '\\') badQuote = true;
            previous = *p;
            word += *p++;
        }
        rest = rest.dropLeft(int(word.size()));
        v.kind = VaAMCChannelValue::Word;
        if (badQuote) {
            VtGlobalError("Unexpected '\"' encountered.");
            group.values.append(v);
            return;
        }
        v.text = word.c_str();
        group.values.append(v);
    }
}

void VaAMCReadChannelValues(VaAMCDOFGroup& group, std::istream& in, const VaAMCHeader& header)
{
    VtStr line;
    if (!readValueLine(in, line)) return;
    // Before version 2.1 the data is positional whatever dataFormat says. The whole line has been
    // consumed by now, so even after a bad value the stream stands at the next line.
    if (header.version < 2.1f || header.dataFormat == 0) readPositional(group, line);
    else readByChannel(group, line);
}

void VaAMCDOFGroup::write(std::ostream& os, const VaAMCHeader& header, VtMessageStack* stack) const
{
    os << (name.isNull() ? "" : name.c_str()) << ' ';
    if (!os) return VtError(stack, "Unable to write name.");
    // Failures of a value are noticed by looking at the top of the stack it reports to, which is
    // vtMessages if none is given. An error already on top at entry would therefore be blamed on
    // the first value.
    VtMessageStack& s = stack ? *stack : vtMessages;
    for (int i = 0; i < values.count(); ++i) {
        const VaAMCChannelValue& v = values[i];
        if (header.dataFormat == 1) {
            // By-channel pairs are separated by a blank, while positional values are each followed
            // by one, so only a positional line ends in a blank. The line end is left to the
            // caller in both formats.
            if (i > 0) os << ' ';
            os << (v.channel.isNull() ? "" : v.channel.c_str()) << '=';
            // By-channel texts are read with their escapes resolved: they
            // are written escaped.
            if (!v.unknown && v.kind == VaAMCChannelValue::String) {
                os << '"';
                for (const char* p = v.text.isNull() ? "" : v.text.c_str(); *p; ++p) {
                    if (*p == '\\' || *p == '"') os << '\\';
                    os << *p;
                }
                os << '"';
            } else {
                v.write(os, stack);
            }
            if (s.topIsError()) {
                VtGlobalErrorF("Unable to write value for channel \"%s\" of \"%s\".",
                               v.channel.isNull() ? "" : v.channel.c_str(), name.isNull() ? "" : name.c_str());
                return;
            }
        } else {
            v.write(os, stack);
            if (s.topIsError()) return VtErrorF(stack, "Unable to write value for \"%s\".", name.isNull() ? "" : name.c_str());
            os << ' ';
            if (!os) return VtError(stack, "Unable to write value.");
        }
    }
}

void VaAMCDOFGroup::checkNumbers(const VaAMCHeader& header, VtMessageStack* stack) const
{
    for (int i = 0; i < values.count(); ++i) {
        if (!values[i].isInvalidNumber()) continue;
        // By-channel data reports each bad value, since every message names a channel. The
        // positional message names only the bone, so it stops after the first instead of repeating
        // itself.
        if (header.dataFormat == 1) {
            VtErrorF(stack, "Channel \"%s\" of \"%s\" has an invalid floating point value.",
                     values[i].channel.isNull() ? "" : values[i].channel.c_str(), name.isNull() ? "" : name.c_str());
        } else {
            VtErrorF(stack, "Bone \"%s\" has an invalid floating point value.", name.isNull() ? "" : name.c_str());
            return;
        }
    }
}
