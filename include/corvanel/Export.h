// The one macro that marks what the shared library exports; everything else stays hidden.
#pragma once

#if defined(CORVANEL_STATIC)
#define CORVANEL_API
#elif defined(_WIN32)
#if defined(CORVANEL_BUILDING_LIBRARY)
#define CORVANEL_API __declspec(dllexport)
#else
#define CORVANEL_API __declspec(dllimport)
#endif
#else
#define CORVANEL_API __attribute__((visibility("default")))
#endif
