#pragma once
#include "pch_std.h"
#include "json_instances.h"
