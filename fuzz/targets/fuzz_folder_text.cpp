/*
 * Fuzzes folder normalising, character rules and the drive root choice.
 */
#include "folder_text.h"
#include "fuzzentry.h"

MIROVA_FUZZ_TARGET(fuzzoracle::checkFolderText)
