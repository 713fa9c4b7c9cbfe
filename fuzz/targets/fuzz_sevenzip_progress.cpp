/*
 * Fuzzes progress reading, comparing chunked input with the whole text.
 */
#include "sevenzip_progress.h"
#include "fuzzentry.h"

MIROVA_FUZZ_TARGET(fuzzoracle::checkSevenZipProgress)
