// The two-line header of the toolkit's text data files:
//
//   <file kind>
//   v<version with two decimals>
//
// A file can be read when the whole-number part of its version equals that
// of the version the application reads.
#ifndef FENWIX_TOOLKIT_VTDATAFILEHEADER_H
#define FENWIX_TOOLKIT_VTDATAFILEHEADER_H

#include "toolkit/VtStr.h"

#include <iosfwd>

class VtMessageStack;

// Restores the stream's precision and format flags.
void VtWriteDatafileHeader(std::ostream& out, const char* kind, float version);
// Reads and checks the header, reporting on the stack (null: vtMessages);
// callers test the stack. The stream is left after the second line.
void VtReadDatafileHeader(std::istream& in, const VtStr& kind, VtMessageStack* stack,
                          float appVersion);

#endif
