#pragma once
#include "pch_json.h"
#include <gtest/gtest.h>
