/*
 * Fuzzes release answer parsing and the version label built from it.
 */
#include "release_answer.h"
#include "fuzzentry.h"

MIROVA_FUZZ_TARGET(fuzzoracle::checkReleaseAnswer)
