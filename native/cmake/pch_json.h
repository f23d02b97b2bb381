#pragma once
#include "pch_std.h"
#include <nlohmann/json.hpp>
