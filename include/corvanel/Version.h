// The library's version symbols, exported with C linkage so that any host can read them.
#pragma once

#include <corvanel/Export.h>

extern "C" {
/// The library's version as a number: 1.0.
CORVANEL_API extern const double CorvanelVersionNumber;

/// The library's what-string: "@(#)PROGRAM:Corvanel  PROJECT:Corvanel-1", a line feed and a NUL,
/// 42 bytes in all.
CORVANEL_API extern const unsigned char CorvanelVersionString[];
}
