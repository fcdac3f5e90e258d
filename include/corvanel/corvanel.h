// Everything the library offers, in one include.
#pragma once

#include <corvanel/Api.h>
#include <corvanel/Bayes.h>
#include <corvanel/CountedSet.h>
#include <corvanel/FeaturesVector.h>
#include <corvanel/JsonValue.h>
#include <corvanel/Model.h>
#include <corvanel/StopWords.h>
#include <corvanel/Tagger.h>
#include <corvanel/TextProcessing.h>
#include <corvanel/Types.h>
#include <corvanel/Version.h>
