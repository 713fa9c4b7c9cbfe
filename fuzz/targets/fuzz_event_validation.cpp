/*
 * Fuzzes name and text validation against the independent reference rules.
 */
#include "event_validation.h"
#include "fuzzentry.h"

MIROVA_FUZZ_TARGET(fuzzoracle::checkEventValidation)
