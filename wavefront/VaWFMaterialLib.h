// Wavefront MTL material libraries, the search for the library of an OBJ
// document, and the document paired with its library.
#ifndef FENWIX_WAVEFRONT_VAWFMATERIALLIB_H
#define FENWIX_WAVEFRONT_VAWFMATERIALLIB_H

#include "toolkit/VtArray.h"
#include "toolkit/VtColor.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtStr.h"
#include "wavefront/VaWFObject.h"

#include <istream>
#include <ostream>

class VtMessageStack;
class VaMaterial;

class VaWFOptionalColor {
public:
    VaWFOptionalColor() : unset(true) {}
    bool isSet() const { return !unset; }
    const VtFColor& color() const { return value; }
    void set(float r, float g, float b)
    {
        value = VtFColor(r, g, b);
        unset = false;
    }
    void reset() { unset = true; }

private:
    VtFColor value;
    bool unset;
};

class VaWFMaterial {
public:
    VtStr name;
    VaWFOptionalColor diffuse;   // Kd
    VaWFOptionalColor specular;  // Ks
    VaWFOptionalColor ambient;   // Ka
    VtOptional<float> alpha;     // d
    VtOptional<float> shininess; // Ns
    VtStr textureMap;            // map_Kd
    VtStr reflectionMap;         // refl
    VtStr dissolveMap;           // map_d

    VaWFMaterial() {}
    explicit VaWFMaterial(const VtStr& n) : name(n) {}
    // Name, ambient, diffuse, specular, shininess and alpha of a model
    // material; textures and emission are not carried over.
    void setFromMaterial(const VaMaterial& m);
};

class VaWFMaterialLib {
public:
    VtFileStamp path;       // where it was read from; null path and 0 when new or cleared
    VtStr directory;        // absolute directory of the OBJ file it was read for
    VtDArray<VaWFMaterial*> materials;  // owned, in file order

    VaWFMaterialLib() {}
    VaWFMaterialLib(const VaWFMaterialLib& other) { *this = other; }
    VaWFMaterialLib& operator=(const VaWFMaterialLib& other);
    ~VaWFMaterialLib() { clear(); }

    void clear();
    VaWFMaterial* findMaterial(const VtStr& name) const;
    void appendMaterial(const VaWFMaterial& m) { materials.add(new VaWFMaterial(m)); }

    // The materials of the file replace the list; errors on stack.
    void read(const VtStr& file, VtMessageStack* stack);
    void readStream(std::istream& is, VtMessageStack* stack);
    void write(const VtStr& file, VtMessageStack* stack) const;
    void writeStream(std::ostream& os) const;

    // The library an OBJ file names, found beside the file (or the default
    // library when the name is null); a missing library is no error, a bad
    // one a warning over the reader's errors.
    void readForFile(const VtStr& libraryName, const VtStr& filePath, VtMessageStack* stack);
    void readFor(const VtStr& libraryName, const VtStr& directory, VtMessageStack* stack);

    // The warning about the names this library lacked (see the skin import).
    void reportMissingMaterials() const;
};

// The value of a Ka, Kd or Ks line (the rest of the line in text): one value
// stands for all three. False for "spectral" and "xyz" without a message,
// and for bad values with one.
bool VaWFReadColor(const char* attribute, const std::string& text, float* r, float* g, float* b,
                   VtMessageStack* stack);

class VaWFObjectWithMaterials : public VaWFObject {
public:
    VaWFMaterialLib materialLib;

    // The OBJ file, then its library; no library is looked for when the
    // OBJ read failed.
    void read(const VtStr& path, VtMessageStack* stack, bool ignoreNormals);
    void readMaterialLib(const VtStr& directory, VtMessageStack* stack);
    void readMaterialLibForFile(const VtStr& filePath, VtMessageStack* stack);
};

// WF_MTL_LIB (a bare name is taken in the home directory), else
// $HOME/default.mtl when it exists, else the base directory's default.mtl.
VtStr VaWFDefaultMaterialLibPath();
// The name of the path without directory and extension, with ".mtl".
VtStr VaWFMaterialLibPathFor(const VtStr& path);
// The same beside the file: the absolute path in the file's directory.
VtStr VaWFMaterialLibPathBeside(const VtStr& path);

#endif
