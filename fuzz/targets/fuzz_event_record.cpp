/*
 * Feeds fuzzed events through record building, batching and form-body encoding.
 */
#include "event_record.h"
#include "fuzzentry.h"

MIROVA_FUZZ_TARGET(fuzzoracle::checkEventRecord)
