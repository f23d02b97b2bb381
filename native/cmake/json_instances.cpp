// The one copy of the json code that json_instances.h tells every other unit not to compile.
#include "json_instances.h"

TAVONEL_JSON_INSTANCES()
