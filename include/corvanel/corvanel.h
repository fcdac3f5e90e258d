// Everything the library offers, in one include.
#pragma once

#include <corvanel/Bayes.h>
#include <corvanel/CountedSet.h>
#include <corvanel/Version.h>
