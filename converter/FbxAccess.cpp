/*
 * Opens an FBX SDK session, imports a file into its scene with one password retry, and offers
 * small tests and property helpers for the result. A caller creates the session first, passes its
 * manager and scene to the import, and destroys the session last, since the scene goes with the
 * manager. The import wraps its importer in the FbxPasswordImport interface, through which the
 * retry runs it and hands over the word read from the terminal. The saved terminal state and
 * signal actions are file-wide because a signal handler has to reach them, so only one echo-off
 * may be in force at a time.
 */
#include "converter/FbxAccess.h"

#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <csignal>
#include <cstring>
#include <sstream>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

// ---- session ----------------------------------------------------------------

void CreateFbxSession(FbxManager*& manager, FbxScene*& scene)
{
    // Cleared first so that the early return below leaves both references null, whatever the
    // caller passed in.
    scene = nullptr;
    manager = FbxManager::Create();
    if (!manager) {
        VtGlobalError("Unable to create the FBX SDK manager.");
        return;
    }
    scene = FbxScene::Create(manager, "");
}

// A null manager is accepted, so a second call does nothing. A scene pointer the caller still
// holds is not changed here and must not be used afterwards.
void DestroyFbxSession(FbxManager*& manager)
{
    if (manager) manager->Destroy();
    manager = nullptr;
}

// ---- password ---------------------------------------------------------------

namespace {

const char* const kPasswordOption = "Import|AdvOptGrp|FileFormat|Fbx|Password";
const char* const kPasswordEnableOption = "Import|AdvOptGrp|FileFormat|Fbx|Password_Enable";
// The position in this array is also the index into echoOldActions. The count below is derived
// from it, so a signal added here is covered by each loop.
const int kPasswordSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int kPasswordSignalCount = int(sizeof(kPasswordSignals) / sizeof(kPasswordSignals[0]));

// The terminal state to put back when a signal ends the program while echo
// is off. Only the handler and EchoOff below touch these.
volatile sig_atomic_t echoFd = -1;
struct termios echoSaved;
struct sigaction echoOldActions[kPasswordSignalCount];

// Echo comes back first, then the action saved for this signal is reinstalled, and last the signal
// is raised again. POSIX allows tcsetattr, sigaction and raise inside a handler; anything added
// here must be allowed there too.
void restoreEchoOnSignal(int sig)
{
    if (echoFd >= 0) tcsetattr(echoFd, TCSANOW, &echoSaved);
    // Let the signal do what it would have done without us.
    for (int i = 0; i < kPasswordSignalCount; ++i)
        if (kPasswordSignals[i] == sig) sigaction(sig, &echoOldActions[i], nullptr);
    // The signal is blocked while its handler runs, so this one stays pending and reaches the
    // reinstalled action once the handler returns.
    raise(sig);
}

// Turns echo off on a terminal for its lifetime; the old state comes back on
// every return and on the signals that end a program at a prompt.
class EchoOff
{
public:
    // Changes nothing and stays inactive when fd is not a terminal, for example when input comes
    // from a pipe. Otherwise the order matters: the old state is saved, the handlers go in, echoFd
    // is set, and only then is echo turned off, so a signal that arrives after the switch finds
    // what it needs to undo it.
    explicit EchoOff(int fd)
    {
        if (fd < 0 || !isatty(fd) || tcgetattr(fd, &echoSaved) != 0) return;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = restoreEchoOnSignal;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kPasswordSignalCount; ++i)
            sigaction(kPasswordSignals[i], &action, &echoOldActions[i]);
        struct termios quiet = echoSaved;
        // ECHONL would echo the newline even with ECHO off. Clearing it is why ReadPasswordWord
        // writes that newline itself.
        quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        echoFd = fd;
        if (tcsetattr(fd, TCSANOW, &quiet) != 0) {
            // echoFd is already set at this point, so this also takes the handlers out again.
            restore();
            return;
        }
        active = true;
    }
    ~EchoOff() { restore(); }
    bool isActive() const { return active; }

private:
    void restore()
    {
        // A negative echoFd means there is nothing to undo: the constructor changed nothing, or
        // its failure path has already restored the state before the destructor runs.
        if (echoFd < 0) return;
        tcsetattr(echoFd, TCSANOW, &echoSaved);
        // Cleared after the terminal is back and before the handlers go, so a signal in between
        // only passes on to its old action.
        echoFd = -1;
        for (int i = 0; i < kPasswordSignalCount; ++i)
            sigaction(kPasswordSignals[i], &echoOldActions[i], nullptr);
    }
    bool active = false;
};

// Takes the int that getc returns. EOF is not blank, so the loop that collects a word has to test
// for it separately or it would not end.
bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The layer's importer behind the password retry.
class LayerPasswordImport : public FbxPasswordImport
{
public:
    // Both pointers are borrowed; the importer is destroyed by the ImporterHolder in
    // ImportFbxScene.
    LayerPasswordImport(FbxImporter* importer, FbxScene* scene) : importer(importer), scene(scene) {}
    bool import() override { return importer->Import(scene); }
    bool failedOnPassword() const override
    {
        // Reads the status left by the latest importer call, so ask straight after import().
        return importer->GetStatus().GetCode() == FbxStatus::ePasswordError;
    }
    void setPassword(const char* word) override
    {
        FbxIOSettings* settings = importer->GetIOSettings();
        if (!settings) return;
        settings->SetStringProp(kPasswordOption, word);
        settings->SetBoolProp(kPasswordEnableOption, true);
    }

private:
    FbxImporter* importer;
    FbxScene* scene;
};

// Destroys the importer on every return.
struct ImporterHolder {
    FbxImporter* importer;
    ~ImporterHolder()
    {
        if (importer) importer->Destroy();
    }
};

} // namespace

// Skips leading blanks, then keeps characters up to the next blank or the end of input. With size
// 4 the input "secret" gives "sec", and "ret" is read and dropped. The blank that ends the word is
// consumed too, while what follows it stays in the stream. A size of 1 has room for the terminator
// only, so the result is then false even if a word was read.
bool ReadPasswordWord(FILE* in, FILE* out, char* buffer, size_t size)
{
    if (!buffer || size == 0) return false;
    // Terminated before the stream is checked, so a null stream still leaves the caller a valid
    // empty string.
    buffer[0] = '\0';
    if (!in) return false;
    size_t length = 0;
    bool hidden = false;
    {
        // The inner block limits the echo-off to the reading itself; the old state is back before
        // anything is written to out.
        EchoOff echo(fileno(in));
        hidden = echo.isActive();
        int c = getc(in);
        while (c != EOF && isBlank(c)) c = getc(in);
        while (c != EOF && !isBlank(c)) {
            // A longer word is cut; its rest is read and dropped so that it
            // does not turn up as later input.
            if (length + 1 < size) buffer[length++] = char(c);
            c = getc(in);
        }
        buffer[length] = '\0';
    }
    if (hidden && out) {
        // The user's Return was not echoed.
        fputc('\n', out);
        fflush(out);
    }
    return length > 0;
}

// Runs the import at most twice. A first failure for a reason other than the password returns at
// once without a prompt, and a failed second one is called a wrong password only if the target
// says so again.
bool ImportWithPassword(FbxPasswordImport& target, FILE* in, FILE* out)
{
    if (target.import()) return true;
    if (!target.failedOnPassword()) return false;
    if (out) {
        fputs("Please enter password: ", out);
        fflush(out);
    }
    char word[1024];
    const bool got = ReadPasswordWord(in, out, word, sizeof word);
    if (!got) {
        // A plain memset could be dropped by the compiler, as the array is not read again;
        // explicit_bzero is not. The same holds for the wipe after setPassword.
        explicit_bzero(word, sizeof word);
        VtGlobalError("No Password entered, load aborted.");
        return false;
    }
    target.setPassword(word);
    explicit_bzero(word, sizeof word);
    const bool imported = target.import();
    if (!imported && target.failedOnPassword()) VtGlobalError("Password is wrong, load aborted.");
    return imported;
}

// ---- import -----------------------------------------------------------------

bool ImportFbxScene(FbxManager* manager, FbxScene* scene, const VtStr& path, VtStr& takeName)
{
    if (!VtCheckReadable(path, &vtMessages)) return false;
    int major = 0, minor = 0, revision = 0;
    FbxManager::GetFileFormatVersion(major, minor, revision);
    ImporterHolder holder{FbxImporter::Create(manager, "")};
    FbxImporter* importer = holder.importer;
    if (!importer) {
        VtGlobalError("Unable to create the FBX importer.");
        return false;
    }
    // The -1 leaves it to the SDK to detect the file format.
    if (!importer->Initialize(path.c_str(), -1, nullptr)) {
        // Only a version mismatch adds the two version lines; the error string and the closing
        // line are pushed for each failure of Initialize.
        if (importer->GetStatus().GetCode() == FbxStatus::eInvalidFileVersion) {
            int fileMajor = 0, fileMinor = 0, fileRevision = 0;
            importer->GetFileVersion(fileMajor, fileMinor, fileRevision);
            VtGlobalErrorF("FBX version number for this FBX SDK is %d.%d.%d", major, minor, revision);
            VtGlobalErrorF("FBX version number for file %s is %d.%d.%d", path.c_str(), fileMajor,
                           fileMinor, fileRevision);
        }
        VtGlobalErrorF("Error returned: %s", importer->GetStatus().GetErrorString());
        VtGlobalError("Call to KFbxImporter::Initialize() failed.");
        return false;
    }
    // For any other format this block is skipped and takeName stays as the caller passed it. The
    // null test further down therefore relies on the caller passing a null string.
    if (importer->IsFBX()) {
        takeName = VtStr(importer->GetActiveAnimStackName().Buffer());
        FbxIOSettings* settings = importer->GetIOSettings();
        if (settings) {
            static const char* const options[] = {
                "Import|AdvOptGrp|FileFormat|Fbx|Material", "Import|AdvOptGrp|FileFormat|Fbx|Texture",
                "Import|AdvOptGrp|FileFormat|Fbx|Link", "Import|AdvOptGrp|FileFormat|Fbx|Shape",
                "Import|AdvOptGrp|FileFormat|Fbx|Gobo", "Import|AdvOptGrp|FileFormat|Fbx|Animation",
                "Import|AdvOptGrp|FileFormat|Fbx|Global_Settings"};
            for (const char* option : options) settings->SetBoolProp(option, true);
        }
    }
    LayerPasswordImport target(importer, scene);
    bool imported = ImportWithPassword(target, stdin, stdout);
    // Done before the result is looked at, so the password is overwritten in the settings after a
    // failed import as well.
    if (FbxIOSettings* settings = importer->GetIOSettings()) settings->SetStringProp(kPasswordOption, "");
    if (!imported) return false;
    // Only an FBX file names its take; the animation description needs one,
    // so anything else is refused here rather than converted without it.
    if (takeName.isNull()) {
        VtGlobalError("File is not an FBX file.");
        return false;
    }
    // Many writers leave the active take unnamed although the file holds
    // animation stacks; the curves are looked up by the take name, so the
    // animation would be dropped without a word. The stack the layer made
    // current (the file's active one, else the first) names the take then.
    if (takeName == "" && scene) {
        FbxAnimStack* current = scene->GetCurrentAnimationStack();
        // If the current stack is unnamed too, takeName stays "" and not null, and the import
        // still succeeds.
        if (current && *current->GetName()) takeName = VtStr(current->GetName());
    }
    return true;
}

// ---- scene tests --------------------------------------------------------------

bool SceneHasNoTake(const FbxScene* scene, const VtStr& takeName)
{
    // A null name means that no FBX take was read, which is a different case from an unnamed take,
    // so the answer is false. With the name "" a null scene counts as one without stacks.
    if (takeName.isNull() || takeName != "") return false;
    return !scene || scene->GetSrcObjectCount<FbxAnimStack>() == 0;
}

bool SceneIsZUp(const FbxScene* scene)
{
    if (!scene) return false;
    int sign = 0;
    FbxAxisSystem::EUpVector up = scene->GetGlobalSettings().GetAxisSystem().GetUpVector(sign);
    // GetUpVector gives the direction through sign, 1 or -1, so a scene with -Z up answers false.
    return up == FbxAxisSystem::eZAxis && sign == 1;
}

void TriangulateScene(FbxManager* manager, FbxScene* scene)
{
    if (!manager || !scene) return;
    FbxGeometryConverter converter(manager);
    // The last argument declines the SDK's legacy triangulation method.
    converter.Triangulate(scene, true, false);
}

void CollectConstrainedNodes(FbxScene*, VtList<VtStr>&)
{
    // Constraints are not read: the list stays empty.
}

// Joins all names into one warning, ending for example in "have constraints: A B", instead of
// pushing one per node.
void ReportConstraints(FbxScene* scene)
{
    VtList<VtStr> names;
    CollectConstrainedNodes(scene, names);
    if (names.isEmpty()) return;
    VtStr text("Constraints are not supported.  The following nodes have constraints:");
    VtListReadIterator<VtStr> it(names);
    while (!it.atEnd()) {
        text = text + " " + *it.next();
    }
    VtGlobalWarning(text);
    VtGlobalPrintMessages();
}

// ---- properties ---------------------------------------------------------------

FbxProperty FindPropertyByName(const FbxObject* object, const char* name, bool caseInsensitive)
{
    if (!object || !name) return FbxProperty();
    // FindProperty asks whether case matters, the opposite of this function's flag, hence the
    // negation.
    return object->FindProperty(name, !caseInsensitive);
}

bool HasCameraAttribute(const FbxNode* node)
{
    if (!node) return false;
    const FbxNodeAttribute* attribute = node->GetNodeAttribute();
    return attribute && dynamic_cast<const FbxCamera*>(attribute) != nullptr;
}

FbxPropertyKind PropertyValueKind(const FbxProperty& property)
{
    // The declared data type decides, not the value. A type that is not listed, such as
    // FbxFloatDT, ends as kPropertyUnidentified.
    const FbxDataType type = property.GetPropertyDataType();
    if (type == FbxBoolDT) return kPropertyBool;
    if (type == FbxIntDT) return kPropertyInt;
    if (type == FbxDoubleDT) return kPropertyDouble;
    if (type == FbxDouble3DT) return kPropertyDouble3;
    if (type == FbxStringDT) return kPropertyString;
    if (type == FbxStringListDT) return kPropertyList;
    if (type == FbxEnumDT) return kPropertyEnum;
    if (type == FbxColor3DT) return kPropertyColor;
    return kPropertyUnidentified;
}

// Numbers use the stream's default of six significant digits, so 0.123456789 reads "0.123457"; a
// triple is parted by spaces, as in "1 2.5 0". Lists, enums and colors give a fixed word in place
// of their value.
VtStr PropertyValueText(const FbxProperty& property)
{
    std::ostringstream text;
    switch (PropertyValueKind(property)) {
    case kPropertyDouble: text << property.Get<double>(); break;
    case kPropertyInt: text << property.Get<int>(); break;
    case kPropertyBool: text << (property.Get<bool>() ? 1 : 0); break;
    case kPropertyDouble3: {
        FbxDouble3 v = property.Get<FbxDouble3>();
        text << v[0] << ' ' << v[1] << ' ' << v[2];
        break;
    }
    // Returned directly, so that an empty string property stays empty and does not fall through to
    // "unidentified".
    case kPropertyString: return VtStr(property.Get<FbxString>().Buffer());
    case kPropertyList: return VtStr("list");
    case kPropertyEnum: return VtStr("enum");
    case kPropertyColor: return VtStr("color");
    case kPropertyUnidentified: break;
    }
    if (text.str().empty()) return VtStr("unidentified");
    return VtStr(text.str().c_str());
}

void SetIntAsBoolProperty(FbxProperty& property, int value)
{
    // Any nonzero value, negative ones included, becomes true.
    property.Set<bool>(value != 0);
}

void SetBoolProperty(FbxProperty& property, bool value)
{
    property.Set<bool>(value);
}

void SetDoubleProperty(FbxProperty& property, double value)
{
    property.Set<double>(value);
}

void SetDouble3Property(FbxProperty& property, double x, double y, double z)
{
    property.Set<FbxDouble3>(FbxDouble3(x, y, z));
}

void PrintProperties(std::ostream& out, const FbxObject* object)
{
    if (!object) return;
    out << object->GetName() << " properties:\n";
    for (FbxProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
        out << p.GetName() << '\n';
}

// Walks the same chain as PropertyAt, so the indices 0 to count - 1 are valid there as long as no
// property is added or removed in between.
int PropertyCount(const FbxObject* object)
{
    if (!object) return 0;
    int count = 0;
    for (FbxProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
        ++count;
    return count;
}

FbxProperty PropertyAt(const FbxObject* object, int index)
{
    if (!object || index < 0) return FbxProperty();
    FbxProperty p = object->GetFirstProperty();
    // An index past the end stops at the invalid property that closes the chain, and that one is
    // returned. Each call starts again from the first property, so prefer the GetNextProperty loop
    // for visiting them all.
    for (int i = 0; i < index && p.IsValid(); ++i) p = object->GetNextProperty(p);
    return p;
}

FbxProperty CreateUserProperty(FbxObject* object, const FbxDataType& type, const char* name,
                               bool animatable)
{
    if (!object || !name) return FbxProperty();
    // No search for an existing property of this name is made here; a caller that needs the name
    // to be unique has to look first.
    FbxProperty property = FbxProperty::Create(object, type, name);
    property.ModifyFlag(FbxPropertyFlags::eUserDefined, true);
    property.ModifyFlag(FbxPropertyFlags::eAnimatable, animatable);
    return property;
}

bool IsValidProperty(const FbxProperty& property)
{
    return property.IsValid();
}
