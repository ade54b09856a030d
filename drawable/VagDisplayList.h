// Display-list names and the flat colour of the drawable code. These need a
// current OpenGL context.
#ifndef FENWIX_DRAWABLE_VAGDISPLAYLIST_H
#define FENWIX_DRAWABLE_VAGDISPLAYLIST_H

#include <cstdint>

// A new display-list name, 0 when none can be had.
int VagNewDisplayList();
void VagDeleteDisplayList(int list);
// Releases the current material, then sets the packed colour (red in bits
// 0-7) with the given alpha byte.
void VagSetFlatColor(std::uint32_t color, int alpha);

#endif
