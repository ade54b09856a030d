// Display-list helpers; see VagDisplayList.h.
#include "drawable/VagDisplayList.h"

#include "drawable/VagMaterial.h"
#include "drawing/VgGL.h"

#include <GL/gl.h>

// Wraps OpenGL display-list names as ints, ignoring names of 0 or less on deletion, and sets flat
// colours without a material.
int VagNewDisplayList()
{
    return int(glGenLists(1));
}

void VagDeleteDisplayList(int list)
{
    if (list > 0) glDeleteLists(GLuint(list), 1);
}

void VagSetFlatColor(std::uint32_t color, int alpha)
{
    VagReleaseCurrentMaterial();
    VgSetColor(color & 0x00ffffffu, alpha);
}
