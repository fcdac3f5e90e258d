/*
 * Defines the version number and what-string under unmangled C names.
 */
#include <corvanel/Version.h>

extern "C" {
const double CorvanelVersionNumber = 1.0;
const unsigned char CorvanelVersionString[42] = "@(#)PROGRAM:Corvanel  PROJECT:Corvanel-1\n";
}
