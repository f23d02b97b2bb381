#include <gtest/gtest.h>
#include "app/ui/kit/kit.h"
TEST(Placeholder, Builds) {}
